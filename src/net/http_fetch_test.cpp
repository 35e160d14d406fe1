/*
 * Checks the exact JSON text of an answer, and that a refused fetch answers with its error text.
 */
#include "net/http_fetch.h"

#include <gtest/gtest.h>

namespace nuvra::net {
namespace {

TEST(HttpFetchAnswerTest, KeysInOrderHeadersAsPairs) {
  // The expected dump keeps the non-ASCII letter as UTF-8 and escapes only the quotes.
  HttpFetchResponse response{200, {{"content-type", "text/plain"}, {"x", ""}}, "ol\u00e1 \"q\""};
  EXPECT_EQ(
      to_json(response).dump(),
      R"({"status":200,"headers":[["content-type","text/plain"],["x",""]],"body":"olá \"q\""})");
  EXPECT_EQ(to_json(HttpFetchResponse{204, {}, ""}).dump(),
            R"({"status":204,"headers":[],"body":""})");
}

TEST(HttpFetchBlockingTest, AnswersWithTheErrorText) {
  auto answer = http_fetch_blocking(
      HttpFetchRequest{"http://127.0.0.1/", std::nullopt, std::nullopt, std::nullopt});
  // A loopback literal fails at the address check, before anything is sent.
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "bloqueado: o endereço não é público (loopback, rede local ou reservado)");
}

}  // namespace
}  // namespace nuvra::net
