'use strict';
// Reports through the page API what the host gave the page: the version, the text of a
// refused command, the first `item` event and every `notice` event, each in the link of a
// scheduled download.
(async () => {
  const api = window.__VELMOR__;
  const seen = new Promise((resolve) => api.event.listen('item', (event) => resolve(event.payload)));
  const prefs = api.core.invoke('prefs');
  const report = async (name, value) =>
    api.core.invoke('add', {
      url: `http://127.0.0.1:9/${name}?${encodeURIComponent(JSON.stringify(value))}`,
      dir: (await prefs).dir, connections: 1, when: 'schedule',
    });
  api.event.listen('notice', (event) => report('notice', { text: event.payload }));
  const version = await api.core.invoke('app_version');
  const refused = await api.core.invoke('no_such_command').catch((text) => text);
  await report('replies', { version, refused });
  const item = await seen;
  await report('event', { id: item.id, source: item.source });
  document.getElementById('state').textContent = 'تم';
})();
