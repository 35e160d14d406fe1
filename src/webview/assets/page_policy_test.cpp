/*
 * Pins the exact text of make_page_csp for test hosts and checks page_policy's merging rules on
 * small hand-written policies, ending with a route shell whose hash the build's policy already
 * lists.
 */
#include "webview/assets/page_policy.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "build_settings.h"
#include "webview/assets/page_csp.h"

namespace nuvra::webview {
namespace {

// The hash source sits inside script-src and each host inside its own directive, so a change to
// either string or to the directive order breaks this exact match.
TEST(PageCsp, TwelveDirectivesWithTheBuildsHosts) {
  EXPECT_EQ(make_page_csp("api.example.test", "example.test"),
            "default-src 'self'; "
            "script-src 'self' 'sha256-67fhrP0+BkBqmgGGXTtgiVO/9EQs3QruYNU/7fnRkI8='; "
            "worker-src 'self' blob:; "
            "style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob: https: http:; "
            "media-src 'self' blob: https: http:; "
            "connect-src 'self' https://api.example.test https: http:; "
            "font-src 'self' data:; "
            "frame-src https://example.test; "
            "object-src 'none'; "
            "base-uri 'none'; "
            "form-action 'none'");
  // page_csp must equal a fresh build from the same settings, so its cached copy adds nothing of
  // its own.
  EXPECT_EQ(page_csp(), make_page_csp(settings::API_HOST, settings::SITE_HOST));
}

constexpr std::string_view HASH_A = "'sha256-AAAA'";
constexpr std::string_view HASH_B = "'sha256-BBBB'";

TEST(PagePolicy, AddsScriptHashesToScriptSrcOnly) {
  struct Case {
    std::string_view base;
    std::vector<CspHashSource> hashes;
    std::string_view policy;
  };
  const std::string_view start = START_SCRIPT_HASH_SOURCE;
  // The third case shows normal form: runs of spaces collapse to one, the space before ';' goes,
  // and the empty directives from ";;" and the trailing blanks vanish.
  const Case cases[] = {
      {"default-src 'self'; script-src 'self'; style-src 'self'",
       {{CspHashKind::script, HASH_A}, {CspHashKind::script, HASH_B}},
       "default-src 'self'; script-src 'self' 'sha256-AAAA' 'sha256-BBBB'; style-src 'self'"},
      // No hashes: the base policy comes back in normal form.
      {"default-src 'self'; script-src 'self'", {}, "default-src 'self'; script-src 'self'"},
      {"  default-src   'self' ;script-src 'self';;  ",
       {},
       "default-src 'self'; script-src 'self'"},
      // Style hashes never reach any directive.
      {"script-src 'self'; style-src 'self' 'unsafe-inline'",
       {{CspHashKind::style, HASH_A}, {CspHashKind::script, HASH_B}},
       "script-src 'self' 'sha256-BBBB'; style-src 'self' 'unsafe-inline'"},
      // A source the policy already lists is not repeated.
      {"script-src 'self' 'sha256-AAAA'",
       {{CspHashKind::script, HASH_A}},
       "script-src 'self' 'sha256-AAAA'"},
      // Only the directive named exactly script-src takes the hashes.
      {"script-src-elem 'self'; default-src 'self'",
       {{CspHashKind::script, HASH_A}},
       "script-src-elem 'self'; default-src 'self'; script-src 'sha256-AAAA'"},
      {"object-src", {}, "object-src"},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page_policy(c.base, c.hashes), c.policy) << "base " << c.base;
  }

  // A route shell: its one hash is the start script's, which the policy already has.
  const std::array<CspHashSource, 1> shell{{{CspHashKind::script, start}}};
  // Merging the start-script hash into the build's own policy gives back the same text, because
  // script-src already lists that hash.
  EXPECT_EQ(page_policy(page_csp(), shell), page_csp());
}

}  // namespace
}  // namespace nuvra::webview
