/*
 * Holds the script that forms the page's end of the message channel. Requests leave as JSON text
 * with a `kind` and return as answers whose `ok` decides between `value` and a thrown `error`;
 * events enter through `window.__velmorEvent`. The ready message comes last, once the event hook
 * and the API exist to take what the shell has kept.
 */
#include "app/native/shell/page_api_script.hpp"

namespace velmor::shell {

// Once a name has had a listener, its set stays even when empty, so later events without a
// listener are dropped and not kept in `waiting`. Each `listen` wraps its handler, so one handler
// registered twice is called twice, and each returned function removes just its own registration.
// Delivery runs over a copy of the set, so a handler may unsubscribe meanwhile.
const std::string_view page_api_script = R"js((() => {
  'use strict';
  const channel = window.webkit.messageHandlers.velmor;
  const send = (message) => channel.postMessage(JSON.stringify(message)).then((text) => JSON.parse(text));
  const valueOf = (answer) => {
    if (answer.ok) return answer.value;
    throw answer.error;
  };
  const invoke = (cmd, args) => send({ kind: 'invoke', cmd: String(cmd), args: args ?? {} });
  const listeners = new Map();
  // Events of a name nobody listens to yet wait for its first listener.
  const waiting = new Map();
  const deliver = (handlers, message) => {
    for (const handler of handlers) {
      try {
        handler(message);
      } catch (error) {
        console.error(error);
      }
    }
  };
  Object.defineProperty(window, '__velmorEvent', {
    value: (event, payload, seq) => {
      const message = { event, payload, seq };
      if (listeners.has(event)) deliver([...listeners.get(event)], message);
      else if (waiting.has(event)) waiting.get(event).push(message);
      else waiting.set(event, [message]);
    },
  });
  const listen = (event, handler) => {
    if (!listeners.has(event)) listeners.set(event, new Set());
    const own = (message) => handler(message);
    listeners.get(event).add(own);
    const early = waiting.get(event) ?? [];
    waiting.delete(event);
    for (const message of early) deliver([own], message);
    return Promise.resolve(() => listeners.get(event).delete(own));
  };
  const api = {
    core: {
      invoke: (cmd, args) => invoke(cmd, args).then(valueOf),
      // The reply and the number of events sent before the command ran: an event whose
      // `seq` is not above it is already part of the reply.
      snapshot: (cmd, args) => invoke(cmd, args).then((answer) => ({ value: valueOf(answer), seq: answer.seq })),
    },
    event: { listen },
    dialog: { open: (options) => send({ kind: 'dialog', options: options ?? {} }).then(valueOf) },
  };
  Object.defineProperty(window, '__VELMOR__', { value: Object.freeze(api) });
  // The shell keeps the events of the time before this until now.
  channel.postMessage(JSON.stringify({ kind: 'ready' }));
})();
)js";

} // namespace velmor::shell
