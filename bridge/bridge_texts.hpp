#pragma once

#include <string_view>

namespace velmor::bridge {

// What the bridge itself says, to the browser, on standard error and on the console.
inline constexpr std::string_view fatal_prefix = "vlm-host: ";
inline constexpr std::string_view message_too_long = "رسالة أكبر من المسموح";
inline constexpr std::string_view message_cut_short = "failed to fill whole buffer";
inline constexpr std::string_view invalid_message_prefix = "رسالة غير صالحة: ";
inline constexpr std::string_view unreachable_prefix = "تعذّر الوصول إلى Velmor: ";
inline constexpr std::string_view start_failed_prefix = "تعذّر تشغيل ";
inline constexpr std::string_view reply_not_utf8 = "stream did not contain valid UTF-8";
inline constexpr std::string_view reply_timed_out = "لم يردّ Velmor في الوقت المحدد";

inline constexpr std::string_view registered_in = "سُجّل في ";
inline constexpr std::string_view registration_file = "ملف التسجيل: ";
inline constexpr std::string_view removed_from = "أُزيل من ";
inline constexpr std::string_view not_written_prefix = "تعذّرت كتابة ";
inline constexpr std::string_view failure_prefix = "خطأ: ";
inline constexpr std::string_view path_not_utf8 = "path contains invalid UTF-8 characters";

} // namespace velmor::bridge
