/*
 * Arabic texts for the errors of the HTTP download code, kept as constants that callers turn into
 * strings or format. A `{}` is filled in order by the caller, so a reworded text has to keep the
 * number and order of its placeholders.
 */
#pragma once

#include <string_view>

namespace velmor::engine::http_text {

inline constexpr std::string_view connect_context = "الاتصال بالخادم";
// Filled with the target path; the option named here must match the command line.
inline constexpr std::string_view exists_message =
    "الملف موجود مسبقًا: {} (استعمل --overwrite للاستبدال)";
inline constexpr std::string_view delete_old_context = "حذف الملف القديم";
inline constexpr std::string_view open_part_context = "فتح الملف الجزئي";
inline constexpr std::string_view create_part_context = "إنشاء الملف الجزئي";
inline constexpr std::string_view reserve_context = "حجز مساحة الملف";
inline constexpr std::string_view sync_context = "حفظ البيانات على القرص";
inline constexpr std::string_view rename_context = "إعادة تسمية الملف النهائي";
// Tells the user that repeating the same command resumes the download.
inline constexpr std::string_view paused_with_state_context =
    "توقف التحميل وحُفظت حالته، أعد الأمر نفسه للاستئناف";
inline constexpr std::string_view not_partial_message = "ردّ الخادم بـ {} بدل 206 لطلب جزء";
// The server's start comes first and the wanted one second, for example "Some(5)" and 0.
inline constexpr std::string_view wrong_start_message =
    "بداية الجزء من الخادم {} لا تطابق المطلوب {}";
inline constexpr std::string_view ended_without_data_message =
    "انتهى الاتصال دون بيانات عند البايت {}";
inline constexpr std::string_view piece_failed_context = "فشل الجزء الذي يبدأ عند {}";
// Replaces the request's own error when the failure is a stall.
inline constexpr std::string_view stalled_message = "توقف الاتصال دون بيانات";
inline constexpr std::string_view write_context = "الكتابة على القرص";
// A piece answer from another version of the file than the download started from.
inline constexpr std::string_view source_changed_context =
    "تغيّر الملف على الخادم أثناء التحميل، فحُذف ما حُمّل منه";
// Order of the values: what changed, its new value, its old value.
inline constexpr std::string_view source_detail_message = "{} صار {} وكان {}";
inline constexpr std::string_view source_length_name = "الحجم الكامل";
inline constexpr std::string_view stream_stopped_message =
    "أُوقف التحميل، وهذا الخادم لا يدعم الاستئناف";
// A ranged single stream whose body ended before (or ran past) the announced length.
inline constexpr std::string_view stream_length_message =
    "انتهى الردّ عند البايت {} والمنتظر {} بايت";

} // namespace velmor::engine::http_text
