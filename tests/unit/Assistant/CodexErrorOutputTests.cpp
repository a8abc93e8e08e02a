#include <gtest/gtest.h>

#include "Assistant/CodexErrorOutput.h"
#include "Platform/ChildProcess.h"

namespace tandrel {
namespace {

// What the agent's error output may carry that signs somebody in never reaches the log,
// while the words around it stay readable.
TEST(CodexErrorOutput, WhatCouldSignSomebodyInIsRemovedFromTheLoggedTail) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"address query and fragment", "GET http://127.0.0.1:1455/auth?code=S1#frag failed",
         "GET http://127.0.0.1:1455/auth?\u2026 failed"},
        {"user and password in an address", "proxy https://alice:S1@proxy.example:8080/v1 refused",
         "proxy https://\u2026@proxy.example:8080/v1 refused"},
        {"user and password, other scheme, no path", "socks5://bob:S1@10.0.0.1:1080 down",
         "socks5://\u2026@10.0.0.1:1080 down"},
        {"an @ in the path is not a user", "https://example.com/a@b ok", "https://example.com/a@b ok"},
        {"bearer token", "sent header Bearer S1.S1-S1 to the server", "sent header Bearer \u2026 to the server"},
        {"authorization header to the end of its line", "authorization: Basic S1S1\nnext line",
         "authorization: \u2026\nnext line"},
        {"authorization in a debug-printed map", R"(headers: {"Authorization": "Bearer S1", "accept": "*/*"})",
         R"(headers: {"Authorization": "…", "accept": "*/*"})"},
        {"token-named JSON fields", R"({"access_token":"S1","id_token": "S1","account_id":"acct-1"})",
         R"({"access_token":"…","id_token": "…","account_id":"acct-1"})"},
        {"token-named field inside an escaped JSON string", R"(body "{\"refresh_token\":\"S1\",\"kind\":\"x\"}")",
         R"(body "{\"refresh_token\":\"…\",\"kind\":\"x\"}")"},
        {"form parameters", "refresh_token=S1&client_id=app", "refresh_token=\u2026&client_id=app"},
        {"api keys and passwords", "OPENAI_API_KEY=S1 x-api-key: S1 password = 'S1'",
         "OPENAI_API_KEY=\u2026 x-api-key: \u2026 password = '\u2026'"},
        {"every cookie of a cookie header", "Cookie: a=S1; session=S1\nnext line", "Cookie: \u2026\nnext line"},
        {"private keys, credentials, client secrets",
         R"({"private_key": "-----BEGIN PRIVATE KEY-----\nS1\n-----END PRIVATE KEY-----\n", "client_email": "bot@x.example"})"
         " credentials=S1 client_secret: S1 PASSWD=S1",
         R"({"private_key": "…", "client_email": "bot@x.example"} credentials=… client_secret: … PASSWD=…)"},
        {"private key blocks, their lines broken",
         "load failed\n-----BEGIN PRIVATE KEY-----\nS1S1\nS1==\n-----END PRIVATE KEY-----\n"
         "-----BEGIN RSA PRIVATE KEY-----\r\nS1\r\n-----END RSA PRIVATE KEY-----\n"
         "-----BEGIN ENCRYPTED PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n\nS1\n-----END ENCRYPTED PRIVATE KEY-----\n"
         "-----BEGIN OPENSSH PRIVATE KEY-----\nS1\n-----END OPENSSH PRIVATE KEY----- next",
         "load failed\n-----BEGIN PRIVATE KEY-----\u2026-----END PRIVATE KEY-----\n"
         "-----BEGIN RSA PRIVATE KEY-----\u2026-----END RSA PRIVATE KEY-----\n"
         "-----BEGIN ENCRYPTED PRIVATE KEY-----\u2026-----END ENCRYPTED PRIVATE KEY-----\n"
         "-----BEGIN OPENSSH PRIVATE KEY-----\u2026-----END OPENSSH PRIVATE KEY----- next"},
        {"a private key whose end was cut off", "bad key\n-----BEGIN EC PRIVATE KEY-----\nS1S1\nS1",
         "bad key\n-----BEGIN EC PRIVATE KEY-----\u2026"},
        {"a sign-in code's verifier", "code_verifier=S1&grant_type=authorization_code",
         "code_verifier=\u2026&grant_type=authorization_code"},
        {"ordinary words stay", "the token budget ran out; bearer of bad news",
         "the token budget ran out; bearer of bad news"},
        {"a sentence after a colon stays",
         "failed to load credentials: No such file or directory (os error 2); refresh token: the token was used",
         "failed to load credentials: No such file or directory (os error 2); refresh token: the token was used"},
        {"after a colon, one word, a word that is no prose, a quote, a wrapped quote",
         "password: hunter\nx-api-key: SkAbCdEf next\ncredentials: \"No such file\" api_key: Some(\"S1\")",
         "password: \u2026\nx-api-key: \u2026 next\ncredentials: \"\u2026\" api_key: Some(\"\u2026\")"},
        {"colours go", "\x1b[31mERROR\x1b[0m plain", "ERROR plain"},
    };
    for (const auto& c : cases) {
        auto redacted = redactedForLog(c.text);
        EXPECT_EQ(redacted, c.expected) << c.name;
        EXPECT_EQ(redacted.find("S1"), std::string::npos) << c.name;
    }
}

// The error tail is the newest bytes of the agent's output: one that fills the limit
// starts inside a line, whose rest may be a secret without the label that marks it.
TEST(CodexErrorOutput, ACutTailLosesItsPartialFirstLine) {
    const std::string message = "2026-12-15T08:50:31Z ERROR codex_core::client: stream disconnected";
    auto filledWith = [](std::string end) {
        std::string partial;
        while (partial.size() + end.size() < ChildProcess::errorTailLimit) partial += "S1";
        partial.resize(ChildProcess::errorTailLimit - end.size());
        return partial + end;
    };
    struct Case {
        const char* name;
        std::string tail;
        std::string logged;
        std::optional<std::string> shown;
    };
    const Case cases[] = {
        {"cut inside a line", filledWith("\n" + message + "\n"), message, "stream disconnected"},
        {"cut inside its only line", filledWith(""), "", std::nullopt},
        {"cut inside a private key", filledWith("\nS1S1\n-----END PRIVATE KEY-----\n"),
         "\u2026-----END PRIVATE KEY-----", "\u2026-----END PRIVATE KEY-----"},
        {"whole", "S1 is the first line\n" + message, "S1 is the first line\n" + message, "stream disconnected"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(redactedErrorTailForLog(c.tail), c.logged) << c.name;
        EXPECT_EQ(lastMeaningfulErrorLine(c.tail), c.shown) << c.name;
    }
}

}  // namespace
}  // namespace tandrel
