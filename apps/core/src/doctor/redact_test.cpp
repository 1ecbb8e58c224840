/*
 * Runs redact_private_text over one table of texts, each with its names and the exact result. The
 * rows go through the whole chain of passes, so an expected text shows what all of them together
 * leave, not the work of one pass alone.
 */
#include "doctor/redact.h"

#include <gtest/gtest.h>

namespace tulmo::core {
namespace {

TEST(Redact, Table) {
    // `in` is also printed on a failure, which identifies the row.
    struct Case {
        std::string in;
        std::vector<std::string> names;
        std::string out;
    };
    // Rows whose text comes back unchanged matter as much as the others: they fix where a match
    // must not begin, as with "xC:\a.mp3", "mytoken=x" or a web address. The path rows with a user
    // name show the pass order: with a file extension the name disappears inside "<dosya>", in a
    // folder path it becomes "<kullanıcı>". The row with empty and blank names checks that these
    // are skipped.
    const std::vector<Case> cases = {
        // Drive paths.
        {"C:\\Users\\Ayşe\\Music\\ses 1.mp3 bulunamadı", {"Ayşe"}, "<dosya>.mp3 bulunamadı"},
        {"klasör C:\\Users\\Ayşe\\Music", {"Ayşe"}, "klasör C:\\Users\\<kullanıcı>\\Music"},
        {"xC:\\a.mp3", {}, "xC:\\a.mp3"},
        {"\"D:\\a\\b.wav\" ok", {}, "\"<dosya>.wav\" ok"},
        {"C:\\a\\b.tar-x.ogg", {}, "<dosya>.ogg"},
        // POSIX paths.
        {"/home/ayse/Music/ses 1.mp3 bulunamadı", {"ayse"}, "<dosya>.mp3 bulunamadı"},
        {"/home/ayse/Music", {"ayse"}, "/home/<kullanıcı>/Music"},
        {"açılamadı: /tmp/x/y.json: yok", {}, "açılamadı: <dosya>.json: yok"},
        {"indir https://host/a.json", {}, "indir https://host/a.json"},
        {"a/b.txt ve //x/y.txt", {}, "a/b.txt ve //x/y.txt"},
        // Sound names.
        {"çal #3 \"Benim Sesim\" bitti", {}, "çal #3 \"<ses>\" bitti"},
        {"#x \"a\" #12 \"b", {}, "#x \"a\" #12 \"b"},
        // Names.
        {"AYŞE ve ayşe ve Ayşe", {"Ayşe"}, "<kullanıcı> ve <kullanıcı> ve <kullanıcı>"},
        {"Al ve al", {" Al "}, "Al ve al"},
        {"ali ve Ali", {"", "  ", "ali"}, "<kullanıcı> ve <kullanıcı>"},
        // Secrets.
        {"Authorization: Bearer abc.DEF-1", {}, "Authorization: <gizli>"},
        {"bearer abc", {}, "bearer <gizli>"},
        {"GET /x?token=x&y=1", {}, "GET /x?token=<gizli>&y=1"},
        {"?TOKEN=abc;api_key=k,password=p q",
         {},
         "?TOKEN=<gizli>;api_key=<gizli>,password=<gizli> q"},
        {"mytoken=x", {}, "mytoken=x"},
        {"{\"token\":\"x\"}", {}, "{\"token\":\"<gizli>\"}"},
        {"{\"refresh_token\": \"a\\\"b\", \"n\":1}",
         {},
         "{\"refresh_token\": \"<gizli>\", \"n\":1}"},
        {"Cookie: a=b; c=d", {}, "Cookie: <gizli>"},
        {"x-tulmo-session: s1\nsonraki", {}, "x-tulmo-session: <gizli>\nsonraki"},
        {"yanıt: \"x set-cookie: k=v\" geldi", {}, "yanıt: \"x set-cookie: <gizli>\" geldi"},
        {"yanıt: \"set-cookie: k=v\"", {}, "yanıt: \"set-cookie: k=v\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(redact_private_text(c.in, c.names), c.out) << c.in;
    }
}

}  // namespace
}  // namespace tulmo::core
