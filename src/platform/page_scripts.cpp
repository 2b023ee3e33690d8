/*
 * Builds the two scripts injected into the shell's pages by filling placeholders in JavaScript
 * templates with the constants from the header. The bridge script defines window.__mivoraBridge.
 * Its invoke sends a JSON call as one script message when the message handler exists, the
 * arguments are not raw bytes, no headers are given, and the command is not one answered with
 * bytes. Every other call goes as a POST over the app scheme carrying the invoke key header. The
 * settled-window script counts quiet animation frames and posts once the window has stopped
 * changing.
 */
#include "platform/page_scripts.h"

#include <string>
#include <utility>

namespace mivora::platform {

namespace {

// Every rejection is a string: the failure text the native side sent, or a
// text of the bridge itself when the call never got an answer.
constexpr std::string_view kBridgeTemplate = R"JS((() => {
  const invokeKey = "@KEY@";
  const endpoint = "@ORIGIN@@PREFIX@";
  const callbacks = new Map();
  let nextCallbackId = 1;
  const isRaw = (args) => args instanceof ArrayBuffer || ArrayBuffer.isView(args);
  // JSON.stringify writes a lone surrogate as a \uD8xx-\uDFxx escape (a paired
  // one stays raw), and the native reader refuses such text. A title cut
  // inside an emoji must not make every later save fail, so each lone
  // surrogate becomes U+FFFD; an escaped backslash before "u" is left alone.
  // The pattern starts at a backslash, never at a look-behind, so a large
  // text is scanned at the speed of a character search: a run of n
  // backslashes before "uD8xx" is an escape of a lone surrogate when n is odd.
  const loneSurrogateEscape = /\\+u[dD][89a-fA-F][0-9a-fA-F]{2}/g;
  const wellFormedEscape = (escape) =>
    (escape.length % 2 === 0 ? escape.slice(0, -6) + "\\ufffd" : escape);
  const wellFormedJson = (value) => JSON.stringify(value).replace(loneSurrogateEscape, wellFormedEscape);
  const unreachable = (error) => { throw "the bridge is unreachable: " + String(error); };
  const readAnswer = async (response) => {
    const kind = response.headers.get("@ANSWER_HEADER@");
    if (kind === "bytes") return response.arrayBuffer();
    const text = await response.text();
    if (kind === "json") return JSON.parse(text);
    if (kind === "failure") throw JSON.parse(text);
    throw "the bridge answered without a result (status " + response.status + ")";
  };
  // The message handler answers every call in the message of the promise's
  // rejection: the kind ("json" or "failure"), a line break, then the JSON
  // text of the answer or the failure text. Any other rejection is WebKit's.
  const noReply = () => { throw "the bridge answered without a result"; };
  const readReply = (reason) => {
    const text = reason instanceof Error ? reason.message : reason;
    const end = typeof text === "string" ? text.indexOf("\n") : -1;
    const kind = end < 0 ? undefined : text.slice(0, end);
    if (kind === "json") return JSON.parse(text.slice(end + 1));
    if (kind === "failure") throw text.slice(end + 1);
    return unreachable(reason);
  };
  const invokeMessages = window.webkit && window.webkit.messageHandlers
    && window.webkit.messageHandlers.@MESSAGE@;
  const hasHeaders = (options) => Object.keys(options.headers || {}).length > 0;
  const byteAnswers = new Set(@BYTE_ANSWERS@);
  // JSON calls cross as one script message each way, which carries a large
  // body or answer far faster than a scheme request streams it; raw bytes
  // either way and calls with headers keep to the scheme, which carries both.
  const sendMessage = (command, args) =>
    invokeMessages.postMessage([invokeKey, command, wellFormedJson(args === undefined ? {} : args)])
      .then(noReply, readReply);
  const sendRequest = (command, args, options) => {
    const raw = isRaw(args);
    const headers = Object.assign({}, options.headers || {}, {
      "Content-Type": raw ? "application/octet-stream" : "application/json",
      "@KEY_HEADER@": invokeKey,
    });
    const body = raw ? args : wellFormedJson(args === undefined ? {} : args);
    return fetch(endpoint + encodeURIComponent(command), { method: "POST", headers, body })
      .then(readAnswer, unreachable);
  };
  const bridge = {
    invoke(command, args = {}, options = {}) {
      if (invokeMessages && !isRaw(args) && !hasHeaders(options) && !byteAnswers.has(command)) {
        return new Promise((resolve) => resolve(sendMessage(command, args)));
      }
      return sendRequest(command, args, options);
    },
    transformCallback(callback) {
      const id = nextCallbackId++;
      callbacks.set(id, callback);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    emit(handlerId, event) {
      const callback = callbacks.get(handlerId);
      if (callback) callback(event);
    },
  };
  Object.defineProperty(window, "__mivoraBridge", { value: Object.freeze(bridge) });
  Object.defineProperty(window, "__MIVORA_DESKTOP__", { value: true });
})();)JS";

// Watches the window frame by frame from the page's start: a frame changed
// the window when the DOM mutated since the last one, when any element's box
// moved or resized, when an animation runs, or while nothing matching
// @DRAWN@ is there yet. After @QUIET@ frames in a row without a change it
// posts how many milliseconds passed since the last changing frame, so the
// listener can date the moment the window was drawn as it then stayed.
constexpr std::string_view kSettledWindowTemplate = R"JS((() => {
  const quietFramesNeeded = @QUIET@;
  const drawnSelector = "@DRAWN@";
  let mutated = false;
  let lastLayout = null;
  let lastChangeAt = performance.now();
  let quietFrames = 0;
  const layoutOf = (root) => {
    const edges = [];
    for (const element of root.querySelectorAll("*")) {
      const box = element.getBoundingClientRect();
      edges.push(box.left, box.top, box.width, box.height);
    }
    return edges.join(",");
  };
  const animating = () =>
    typeof document.getAnimations === "function" &&
    document.getAnimations().some((animation) => animation.playState === "running");
  const frame = (now) => {
    const drawn = document.querySelector(drawnSelector) !== null;
    const layout = drawn ? layoutOf(document.documentElement) : null;
    if (!drawn || mutated || layout !== lastLayout || animating()) {
      mutated = false;
      lastLayout = layout;
      lastChangeAt = now;
      quietFrames = 0;
    } else if (++quietFrames >= quietFramesNeeded) {
      window.webkit.messageHandlers.@MESSAGE@.postMessage(performance.now() - lastChangeAt);
      return;
    }
    requestAnimationFrame(frame);
  };
  new MutationObserver(() => {
    mutated = true;
  }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  requestAnimationFrame(frame);
})();)JS";

// The search resumes after the inserted value, so text inside the value is never searched again
// and the loop ends even when the value contains the placeholder. For example, replacing "@QUIET@"
// at position p with "30" resumes the search at p + 2. A placeholder that does not occur leaves
// the text unchanged.
std::string replace_all(std::string text, std::string_view placeholder, std::string_view value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

// The names as a JS array of strings; they need no escapes.
std::string byte_answer_list() {
  // The separator is added only once something follows "[". The two commands give
  // ["read_original", "read_pdf_range"], and an empty list would give [].
  std::string list = "[";
  for (std::string_view command : kByteAnswerCommands) {
    if (list.size() > 1) list += ", ";
    list += "\"" + std::string(command) + "\"";
  }
  return list + "]";
}

}  // namespace

std::string bridge_script(std::string_view invoke_key) {
  std::string script(kBridgeTemplate);
  // No placeholder is a substring of another: "@KEY@" cannot match inside "@KEY_HEADER@", because
  // "_" follows KEY there. The order of these replacements therefore does not change which
  // placeholders the template's own text receives.
  script = replace_all(std::move(script), "@KEY@", invoke_key);
  script = replace_all(std::move(script), "@ORIGIN@", kAppOrigin);
  script = replace_all(std::move(script), "@PREFIX@", kBridgePathPrefix);
  script = replace_all(std::move(script), "@ANSWER_HEADER@", kAnswerKindHeader);
  // Inserted as a property name of window.webkit.messageHandlers, so the name must be a plain
  // JavaScript identifier.
  script = replace_all(std::move(script), "@MESSAGE@", kInvokeMessage);
  // Filled into new Set(...), which invoke checks so that the listed commands keep to the scheme.
  script = replace_all(std::move(script), "@BYTE_ANSWERS@", byte_answer_list());
  return replace_all(std::move(script), "@KEY_HEADER@", kInvokeKeyHeader);
}

// The quiet count goes in as a number literal. The selector goes inside a double-quoted JS string,
// which is why it must contain no double quotes. Any DOM mutation, any moved or resized box, or a
// running animation resets the count to zero. With 30 quiet frames at 60 frames a second, the
// message comes about 500 ms after the last change and reports roughly that many milliseconds.
std::string settled_window_script(std::string_view drawn_selector) {
  std::string script(kSettledWindowTemplate);
  script = replace_all(std::move(script), "@QUIET@", std::to_string(kSettledQuietFrames));
  script = replace_all(std::move(script), "@DRAWN@", drawn_selector);
  return replace_all(std::move(script), "@MESSAGE@", kSettledWindowMessage);
}

}  // namespace mivora::platform
