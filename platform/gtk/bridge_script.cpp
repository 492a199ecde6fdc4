// The one script the shell puts into the page, before any of the page's own:
// the global __AURVIK__ through which the interface reaches the backend.
#include "shell_state.hpp"

namespace platform::shell::gtkshell {

const char* bridge_script() {
  return R"JS((function () {
  'use strict';
  if (window.top !== window || window.__AURVIK__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.aurvik;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var parse = JSON.parse, stringify = JSON.stringify;

  function call(op, args) {
    var text;
    try {
      text = stringify({ op: op, args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    if (typeof text !== 'string') return Promise.reject('invalid message');
    return post(text).then(function (answer) {
      var r;
      try { r = parse(answer); } catch (e) { throw 'invalid reply'; }
      if (r && r.ok === true) return r.value;
      throw r && typeof r.error === 'string' ? r.error : 'invalid reply';
    }, function (e) {
      throw String(e && e.message ? e.message : e);
    });
  }

  var listeners = new Map();
  var nextId = 1;
  function deliver(event, payload) {
    listeners.forEach(function (l) {
      if (l.event !== event) return;
      try { l.cb(payload); } catch (e) { setTimeout(function () { throw e; }); }
    });
  }
  Object.defineProperty(window, '__AURVIK_DELIVER__', {
    value: deliver, writable: false, configurable: false, enumerable: false
  });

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

} // namespace platform::shell::gtkshell
