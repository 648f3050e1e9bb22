#pragma once

// The page's bridge script, added to a web view's content at document start of the top frame,
// so it exists before any script of the page runs.
#include <webkit2/webkit2.h>

#include <string>

#include "platform/assets.hpp"

namespace vesk {

inline void addBridgeScript(WebKitUserContentManager* content) {
  const assets::Asset* bridge = assets::find("/bridge.js");
  if (!bridge) return;
  const std::string source(reinterpret_cast<const char*>(bridge->bytes.data), bridge->bytes.size);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace vesk
