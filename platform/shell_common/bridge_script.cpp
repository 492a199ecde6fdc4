// The one script a shell puts into the page, before any of the page's own:
// the global __AURVIK__ through which the interface reaches the backend. The
// shell gives the transport: its `send(text)`, which posts one call's message
// and answers with a promise of the reply's value, and whatever hands events
// to `deliver(event, payload)`. The message itself, {"op", "args"}, is made
// here alike for both.
#include "bridge_script.hpp"

namespace platform::shell::detail {

std::string bridge_script_over(const std::string& transport) {
  return "(function () {\n  'use strict';\n  if (window.top !== window || window.__AURVIK__) "
         "return;\n  var parse = JSON.parse, stringify = JSON.stringify;\n" +
         transport + R"JS(
  function call(op, args) {
    var text;
    try {
      text = stringify({ op: op, args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    if (typeof text !== 'string') return Promise.reject('invalid message');
    return send(text);
  }

  var listeners = new Map();
  var nextId = 1;
  function deliver(event, payload) {
    listeners.forEach(function (l) {
      if (l.event !== event) return;
      try { l.cb(payload); } catch (e) { setTimeout(function () { throw e; }); }
    });
  }

  var api = Object.freeze({
    invoke: function (cmd, args) {
      return call('invoke', { cmd: String(cmd), args: args === undefined ? {} : args });
    },
    listen: function (event, cb) {
      var id = nextId++;
      listeners.set(id, { event: String(event), cb: cb });
      return id;
    },
    unlisten: function (id) { listeners.delete(id); },
    window: Object.freeze({
      minimize: function () { return call('window:minimize'); },
      close: function () { return call('window:close'); },
      isVisible: function () { return call('window:is-visible'); },
      isMinimized: function () { return call('window:is-minimized'); }
    }),
    version: function () { return call('app:version'); },
    openUrl: function (url) { return call('opener:open-url', { url: String(url) }); }
  });
  Object.defineProperty(window, '__AURVIK__', {
    value: api, writable: false, configurable: false, enumerable: false
  });

  // A press on a drag region moves the window; a double press toggles maximize.
  // Only the marked element itself counts, never what it contains: a press on a
  // button of the top bar must stay a click.
  document.addEventListener('mousedown', function (e) {
    if (e.button !== 0) return;
    var el = e.target;
    if (!(el instanceof Element)) return;
    if (!el.hasAttribute('data-aurvik-drag-region')) return;
    e.preventDefault();
    if (e.detail === 2) call('window:toggle-maximize').catch(function () {});
    else if (e.detail === 1) call('window:start-dragging').catch(function () {});
  }, true);
})();)JS";
}

} // namespace platform::shell::detail
