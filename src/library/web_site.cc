#include "library/web_site.h"

#include <optional>
#include <string_view>

#include "base/uri.h"
#include "link/server_base.h"

namespace nimbet {

std::string webSiteHost() {
  const std::optional<UriReference> page = parseUriReference(petCreationPageUrl());
  return page ? page->hostPort() : std::string();
}

std::string noPetYetText(bool firstRun) {
  const std::string_view ask = firstRun ? "在网页端打开桌面端连接，把显示的配对码填进来。"
                                        : "用网页端显示的配对码从账号添加一只。";
  return std::string(ask) + "\n\n还没有桌宠？前往 " + webSiteHost() + "/create 生成一只。";
}

}  // namespace nimbet
