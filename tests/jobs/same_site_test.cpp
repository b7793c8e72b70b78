#include "jobs/same_site.h"

#include <gtest/gtest.h>

namespace trawlix {
namespace {

TEST(SameSite, TheRegistrableDomainDecides) {
  const struct {
    const char* start;  // the start URL's host
    const char* site;   // its site
    const char* link;   // a link's host
    bool onSite;
  } cases[] = {
      {"localhost", "localhost", "localhost", true},
      {"localhost", "localhost", "otherhost", false},
      {"example.com", "example.com", "example.com", true},
      {"example.com", "example.com", "img.example.com", true},
      {"www.example.com", "example.com", "ads.example.net", false},
      {"www.example.com", "example.com", "evil-example.org", false},
      {"www.example.com", "example.com", "notexample.com", false},
      {"www.example.co.uk", "example.co.uk", "static.example.co.uk", true},
      {"www.example.co.uk", "example.co.uk", "other.co.uk", false},
      {"a.b.example.com", "example.com", "c.example.com", true},
      {"WWW.Example.COM", "example.com", "CDN.EXAMPLE.com", true},
      {"127.0.0.1", "127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.1", "0.1", false},
      {"127.0.0.1", "127.0.0.1", "10.0.0.1", false},
      {"[::1]", "[::1]", "[::1]", true},
      {"intranet", "intranet", "intranet", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SiteDomain(c.start), c.site) << c.start;
    EXPECT_EQ(OnSite(c.link, SiteDomain(c.start)), c.onSite) << c.link << " on " << c.start;
  }
  EXPECT_FALSE(OnSite("example.com", ""));
}

}  // namespace
}  // namespace trawlix
