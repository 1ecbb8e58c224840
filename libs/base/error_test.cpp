/*
 * Checks that context chains messages in front of the cause while keeping the code and the system
 * error number, and that a failure inside nested calls reaches the caller unchanged.
 */
#include "base/error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace tulmo::base {
namespace {

Result<int> half(int v) {
    if (v % 2) return fail("tek sayı: {}", v);
    return v / 2;
}

Result<int> quarter(int v) {
    // A failed half() leaves here at once: 5 stops now, 6 gives 3 and fails in the second call, 8
    // gives 4 and then 2.
    int h = TULMO_TRY(half(v));
    return TULMO_TRY(half(h));
}

TEST(Error, ContextChainsCausesAndKeepsCode) {
    Error inner = Error("dosya açılamadı", "No such file or directory").set_code(3);
    Error outer = inner.context("ses yüklenemedi");
    EXPECT_EQ(outer.text(), "ses yüklenemedi: dosya açılamadı: No such file or directory");
    EXPECT_EQ(outer.message(), "ses yüklenemedi");
    EXPECT_EQ(outer.code(), 3);
}

TEST(Error, AnErrnoErrorKeepsItsNumberUnderContext) {
    Error e = errno_error("x başlatılamadı", EACCES).context("kurulum");
    EXPECT_EQ(e.os_error(), EACCES);
    EXPECT_EQ(e.text(), "kurulum: x başlatılamadı: Permission denied");
    EXPECT_FALSE(Error("düz").os_error());
}

TEST(Error, TryPropagatesTheFirstFailure) {
    EXPECT_EQ(quarter(8).value(), 2);
    EXPECT_EQ(quarter(6).error().text(), "tek sayı: 3");
    EXPECT_EQ(quarter(5).error().text(), "tek sayı: 5");
}

}  // namespace
}  // namespace tulmo::base
