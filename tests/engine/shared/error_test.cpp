/*
 * Checks how EngineError turns into text: context() puts a new outermost link before the earlier
 * ones, plain() shows just that link, and alternate() joins the chain from the outermost link
 * inwards with a colon and a space.
 */
#include "engine/shared/error.hpp"

#include <gtest/gtest.h>

namespace velmor::engine {
namespace {

TEST(EngineError, PlainShowsTheOutermostLinkAndAlternateTheWholeChain) {
    auto error = EngineError::chain({"error sending request for url (http://127.0.0.1:1/)",
                                     "client error (Connect)", "Connection refused (os error 111)"})
                     .context("الاتصال بالخادم");
    EXPECT_EQ(error.plain(), "الاتصال بالخادم");
    EXPECT_EQ(error.alternate(), "الاتصال بالخادم: error sending request for url "
                                 "(http://127.0.0.1:1/): client error (Connect): "
                                 "Connection refused (os error 111)");
}

TEST(EngineError, OsErrorReadsAsTextAndNumber) {
    // The code 2 yields both the system's message and the number in brackets.
    const auto error = EngineError::os(platform::OsError{2}).context("كتابة ملف الحالة");
    EXPECT_EQ(error.alternate(), "كتابة ملف الحالة: No such file or directory (os error 2)");
}

} // namespace
} // namespace velmor::engine
