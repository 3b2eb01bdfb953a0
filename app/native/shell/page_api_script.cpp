#include "app/native/shell/page_api_script.hpp"

namespace velmor::shell {

const std::string_view page_api_script = R"js((() => {
  'use strict';
  const channel = window.webkit.messageHandlers.velmor;
  const send = (message) =>
    channel.postMessage(JSON.stringify(message)).then((text) => {
      const answer = JSON.parse(text);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  const listeners = new Map();
  Object.defineProperty(window, '__velmorEvent', {
    value: (event, payload) => {
      for (const handler of [...(listeners.get(event) ?? [])]) {
        try {
          handler({ event, payload });
        } catch (error) {
          console.error(error);
        }
      }
    },
  });
  const listen = (event, handler) => {
    if (!listeners.has(event)) listeners.set(event, new Set());
    const own = (message) => handler(message);
    listeners.get(event).add(own);
    return Promise.resolve(() => listeners.get(event).delete(own));
  };
  const api = {
    core: {
      invoke: (cmd, args) => send({ kind: 'invoke', cmd: String(cmd), args: args ?? {} }),
    },
    event: { listen },
    dialog: { open: (options) => send({ kind: 'dialog', options: options ?? {} }) },
  };
  Object.defineProperty(window, '__VELMOR__', { value: Object.freeze(api) });
})();
)js";

} // namespace velmor::shell
