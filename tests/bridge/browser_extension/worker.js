// Sends the message in message.json to the native host once and reports the answer to the
// test's server as the query of a GET request.
(async () => {
  const { message, report } = await (await fetch(chrome.runtime.getURL('message.json'))).json();
  chrome.runtime.sendNativeMessage('com.velmor.host', message, (reply) => {
    const error = chrome.runtime.lastError ? chrome.runtime.lastError.message : null;
    fetch(report + '?' + encodeURIComponent(JSON.stringify({ error, reply })));
  });
})();
