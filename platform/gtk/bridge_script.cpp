// The page's bridge over WebKit's message handler "aurvik", whose replies
// are the promises of postMessage; events come through __AURVIK_DELIVER__.
#include "bridge_script.hpp"
#include "shell_state.hpp"

namespace platform::shell::gtkshell {

// The fragment returns at its top level and uses a `deliver` that it does not define, so it works
// only inside a function that bridge_script_over puts around it. Its `call` turns a failed
// stringify, a malformed answer and an answer without ok:true alike into a rejected promise that
// carries a string.
const char* bridge_script() {
  static const std::string script = detail::bridge_script_over(
      R"JS(  var handlers = window.webkit && window.webkit.messageHandlers;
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

  Object.defineProperty(window, '__AURVIK_DELIVER__', {
    value: deliver, writable: false, configurable: false, enumerable: false
  });
)JS");
  // The string is built on the first call and is static, so the pointer stays valid after return.
  return script.c_str();
}

} // namespace platform::shell::gtkshell
