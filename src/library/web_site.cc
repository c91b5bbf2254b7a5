#include "library/web_site.h"

#ifndef NIMBET_CREATE_PAGE_URL
#error "NIMBET_CREATE_PAGE_URL must be set by the build"
#endif

namespace nimbet {

std::string_view createPageUrl() { return NIMBET_CREATE_PAGE_URL; }

std::string webSiteHost() {
  std::string_view url = createPageUrl();
  if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  return std::string(url.substr(0, url.find_first_of("/?#")));
}

std::string noPetYetText(bool firstRun) {
  const std::string_view ask =
      firstRun ? "在网页端打开桌面端连接，把显示的配对码填进来。" : "用网页端显示的配对码从账号添加一只。";
  return std::string(ask) + "\n\n还没有桌宠？前往 " + webSiteHost() + "/create 生成一只。";
}

}  // namespace nimbet
