#include "net/http_fetch.h"

#include <gtest/gtest.h>

namespace nuvra::net {
namespace {

using nlohmann::json;

std::string error_of(const json& args) {
  auto read = read_http_fetch_args(args);
  return read ? "" : read.error();
}

TEST(ReadHttpFetchArgsTest, OptionalKeysMayBeAbsentOrNull) {
  auto absent = read_http_fetch_args(json{{"url", "https://a.test/"}});
  auto nulls = read_http_fetch_args(json{{"url", "https://a.test/"},
                                         {"method", nullptr},
                                         {"headers", nullptr},
                                         {"body", nullptr},
                                         {"ignored", 5}});
  for (const auto* read : {&absent, &nulls}) {
    ASSERT_TRUE(*read);
    EXPECT_EQ((*read)->url, "https://a.test/");
    EXPECT_FALSE((*read)->method || (*read)->headers || (*read)->body);
  }
  auto full = read_http_fetch_args(
      json{{"url", "u"},
           {"method", "POST"},
           {"headers", json::array({json::array({"a", "1"}), json::array({"a", "2"})})},
           {"body", "b"}});
  ASSERT_TRUE(full);
  EXPECT_EQ(full->method, "POST");
  EXPECT_EQ(full->headers, (HeaderList{{"a", "1"}, {"a", "2"}}));
  EXPECT_EQ(full->body, "b");
}

TEST(ReadHttpFetchArgsTest, FirstUnreadableKeyIsNamed) {
  EXPECT_EQ(
      error_of(json::object()),
      "invalid args `url` for command `http_fetch`: command http_fetch missing required key url");
  EXPECT_EQ(error_of(json{{"url", nullptr}}),
            "invalid args `url` for command `http_fetch`: invalid type: null, expected a string");
  EXPECT_EQ(error_of(json{{"url", 5}, {"method", 1}}),
            "invalid args `url` for command `http_fetch`: invalid type: number, expected a string");
  EXPECT_EQ(
      error_of(json{{"url", "u"}, {"method", true}}),
      "invalid args `method` for command `http_fetch`: invalid type: boolean, expected a string");
  for (const json& headers :
       {json{{"a"}}, json{{"a", "b", "c"}}, json{{"a", 1}}, json{"ab"}, json("x")}) {
    EXPECT_TRUE(error_of(json{{"url", "u"}, {"headers", headers}})
                    .starts_with("invalid args `headers` for command `http_fetch`: "))
        << headers;
  }
  EXPECT_TRUE(
      error_of(json{{"url", "u"}, {"body", json::array()}}).starts_with("invalid args `body`"));
}

TEST(HttpFetchAnswerTest, KeysInOrderHeadersAsPairs) {
  HttpFetchResponse response{200, {{"content-type", "text/plain"}, {"x", ""}}, "ol\u00e1 \"q\""};
  EXPECT_EQ(
      to_json(response).dump(),
      R"({"status":200,"headers":[["content-type","text/plain"],["x",""]],"body":"olá \"q\""})");
  EXPECT_EQ(to_json(HttpFetchResponse{204, {}, ""}).dump(),
            R"({"status":204,"headers":[],"body":""})");
}

TEST(HttpFetchBlockingTest, RefusedRequestAnswersWithTheText) {
  auto answer = http_fetch_blocking(
      HttpFetchRequest{"http://127.0.0.1/", std::nullopt, std::nullopt, std::nullopt});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "bloqueado: o endereço não é público (loopback, rede local ou reservado)");
}

}  // namespace
}  // namespace nuvra::net
