/*
 * ReadMemberData resets the record, walks the members of the data value and tries each key first
 * against the kMember table, then against the names of the nested lists and objects. Those go on
 * to ReadList or ReadObject, which walk the inner members and hand each to ReadField. Rows tie a
 * key to a pointer to member, so one loop serves every record type. Source is a template
 * parameter, so the same fill runs over the text read in place and over jsoncpp's tree. The type
 * of the value is the source's own, and each value is read at most once.
 */
#pragma once

// The member record filled from a look-up answer as the client filled it before its tables were
// searched by a key's length and bytes: each member's key compared with every row in turn, each
// text made as a string of its own and moved into the record. The reference that the tests of
// ReadMemberData compare with.

#include "agent/api/AnswerSource.h"
#include "agent/core/records/MemberParam.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace apitest::memberreference {

// One member of an answer object and the record field it fills: a number or a text.
template <class Record>
struct Field {
    // Rows made by Number and Text set exactly one of the two pointers. ReadField and ClearFields
    // test only number and take text otherwise, so a row with both null would go through a null
    // member pointer.
    std::string_view key;
    int Record::*number = nullptr;
    std::string Record::*text = nullptr;
};

// Record is deduced from the member pointer, so a row names its record only once, and an int row
// for a text field does not compile.
template <class Record>
constexpr Field<Record> Number(std::string_view key, int Record::*field) {
    return {key, field, nullptr};
}

// The null number is what makes ReadField and ClearFields treat the row as a text.
template <class Record>
constexpr Field<Record> Text(std::string_view key, std::string Record::*field) {
    return {key, nullptr, field};
}

// Fills the field that key names, when the table has it.
template <class Source, class Record, std::size_t N>
bool ReadField(Source& source, std::string_view key, typename Source::Value value,
               const std::array<Field<Record>, N>& fields, Record& record) {
    // The first matching row wins, so a key must stand only once in a table.
    for (const Field<Record>& field : fields) {
        if (field.key != key) continue;
        if (field.number != nullptr) {
            // The value is assigned whatever its kind, so a key named twice in an object ends with
            // what its later value gives.
            record.*field.number = source.Int(value);
        } else {
            record.*field.text = source.Text(value);
        }
        // True means the key belongs to the table and its value has been read; the caller must not
        // read it again.
        return true;
    }
    // The value has not been touched here, so the caller may still read it as a list or an object.
    return false;
}

// The list made again from the array's elements, one record of defaults for each, filled by the
// table from the element's members.
template <class Source, class Record, std::size_t N>
void ReadList(Source& source, typename Source::Value value, const std::array<Field<Record>, N>& fields,
              std::vector<Record>& list) {
    // Cleared before the value is looked at, so a list named twice holds only the later elements:
    // two records and then an array of one leave one.
    list.clear();
    source.Elements(value, [&](typename Source::Value element) {
        // The record is added before the element's members are walked, so an element that is no
        // object still leaves a record of defaults. The reference stays good because nothing more
        // is added to the list until the inner walk returns.
        Record& record = list.emplace_back();
        source.Members(element, [&](std::string_view key, typename Source::Value member) {
            // The result is dropped: a key outside the table is passed over.
            ReadField(source, key, member, fields, record);
        });
    });
}

// The element type and the length come from the rows, so all rows of a table must point into the
// same record type.
constexpr std::array kRemainPoint = {
    Number("point_key", &REMAINPOINT::point_key),   Number("customer_key", &REMAINPOINT::customer_key),
    Text("earn_system", &REMAINPOINT::earn_system), Number("remain_point", &REMAINPOINT::remain_point),
    Text("insert_id", &REMAINPOINT::insert_id),     Text("insert_datetime", &REMAINPOINT::insert_datetime),
    Text("update_id", &REMAINPOINT::update_id),     Text("update_datetime", &REMAINPOINT::update_datetime),
};

// rate_base has no row: an answer's own value is passed over, and ReadMemberData sets 100 after
// the list is read.
constexpr std::array kPointInfo = {
    Number("point_key", &POINTINFO::point_key),
    Number("store_key", &POINTINFO::store_key),
    Text("point_name", &POINTINFO::point_name),
    Text("share_yn", &POINTINFO::share_yn),
    Number("normal_payment_max_amount", &POINTINFO::normal_payment_max_amount),
    Number("normal_payment_min_amount", &POINTINFO::normal_payment_min_amount),
    Number("min_use_point", &POINTINFO::min_use_point),
    Number("point_use_unit", &POINTINFO::point_use_unit),
    Number("sms_certification_min_point", &POINTINFO::sms_certification_min_point),
    Number("min_use_stamp", &POINTINFO::min_use_stamp),
    Number("stamp_use_unit", &POINTINFO::stamp_use_unit),
    Number("base_earn_rate", &POINTINFO::base_earn_rate),
    Number("validity_yy", &POINTINFO::validity_yy),
    Number("validity_mm", &POINTINFO::validity_mm),
    Text("include_words", &POINTINFO::include_words),
    Text("except_words", &POINTINFO::except_words),
    Text("min_earn_include_words", &POINTINFO::min_earn_include_words),
    Text("earn_system", &POINTINFO::earn_system),
    Text("earn_method", &POINTINFO::earn_method),
};

// coupon_image is not kept.
constexpr std::array kCoupon = {
    Text("coupon_name", &COUPONITEM::coupon_name),
    Text("coupon_division", &COUPONITEM::coupon_division),
    Number("discount_amount", &COUPONITEM::discount_amount),
    Number("discount_rate", &COUPONITEM::discount_rate),
    Number("menu_amount", &COUPONITEM::menu_amount),
    Number("validity", &COUPONITEM::validity),
    Number("min_order_amount", &COUPONITEM::min_order_amount),
    Number("customer_coupon_key", &COUPONITEM::customer_coupon_key),
    Text("publication_datetime", &COUPONITEM::publication_datetime),
    Text("start_date", &COUPONITEM::start_date),
    Text("end_date", &COUPONITEM::end_date),
    Text("use_yn", &COUPONITEM::use_yn),
    Text("expirae_yn", &COUPONITEM::expirae_yn),  // spelled so by the server
    Number("coupon_key", &COUPONITEM::coupon_key),
    Number("point_key", &COUPONITEM::point_key),
    Text("menu_name", &COUPONITEM::menu_name),
    Text("everyday_use_disabled", &COUPONITEM::everyday_use_disabled),
    Text("weekend_use_disabled", &COUPONITEM::weekend_use_disabled),
    Text("duplicate_use_yn", &COUPONITEM::duplicate_use_yn),
    Text("point_name", &COUPONITEM::point_name),
    Text("franchise_name", &COUPONITEM::franchise_name),
    Text("use_condition_1", &COUPONITEM::use_condition_1),
    Text("use_condition_2", &COUPONITEM::use_condition_2),
};

// One table serves all the lists named in kMemoLists.
constexpr std::array kMemoTag = {
    Text("tag", &MEMOTAG::tag),
    Text("tag_division", &MEMOTAG::tag_division),
    Number("orderby", &MEMOTAG::orderby),
};

// These sex and age are the memo's own; a light read keeps them, since it drops only the members
// of data itself.
constexpr std::array kStoreUserMemo = {
    Number("store_key", &STOREUSERMEMO::store_key),
    Number("customer_key", &STOREUSERMEMO::customer_key),
    Text("sex", &STOREUSERMEMO::sex),
    Text("age", &STOREUSERMEMO::age),
    Text("tag_1", &STOREUSERMEMO::tag_1),
    Text("tag_2", &STOREUSERMEMO::tag_2),
    Text("tag_3", &STOREUSERMEMO::tag_3),
    Text("tag_4", &STOREUSERMEMO::tag_4),
};

// The rating object fills fields of the member itself; its point_key is the member's.
constexpr std::array kRating = {
    Number("benefits_rating_key", &CMemberParam::benefits_rating_key),
    Number("benefits_promotion_key", &CMemberParam::benefits_promotion_key),
    Text("benefits_rating_name", &CMemberParam::benefits_rating_name),
    Number("rating_arrival_value", &CMemberParam::rating_arrival_value),
    Text("rating_arrival_condition", &CMemberParam::rating_arrival_condition),
    Number("add_earn_rate", &CMemberParam::add_earn_rate),
    Number("point_key", &CMemberParam::point_key),
};

// point_key is missing here on purpose of the fill's rule that only the rating object sets it:
// {"point_key":5,"rating":{"point_key":6}} gives 6.
constexpr std::array kMember = {
    Text("visit_key", &CMemberParam::visit_key),
    Text("phone", &CMemberParam::phone),
    Text("user_name", &CMemberParam::user_name),
    Text("passwd", &CMemberParam::passwd),
    Number("customer_key", &CMemberParam::customer_key),
    Number("customer_type", &CMemberParam::customer_type),
    Number("month_count", &CMemberParam::month_count),
    Text("last_visit", &CMemberParam::last_visit),
    Text("sex", &CMemberParam::sex),
    Text("age", &CMemberParam::age),
};

// The memo choice lists, spelled as the server spells them.
constexpr std::array<std::pair<std::string_view, std::vector<MEMOTAG> CMemberParam::*>, 6> kMemoLists = {{
    {"memo_age", &CMemberParam::memo_age},
    {"meme_gender", &CMemberParam::meme_gender},
    {"memo_store", &CMemberParam::memo_store},
    {"memo_customer_type", &CMemberParam::memo_customer_type},
    {"memo_visit_count", &CMemberParam::memo_visit_count},
    {"memo_order_type", &CMemberParam::memo_order_type},
}};

// Touches only the fields in the table, so the rating's fields can be cleared inside a member
// whose other fields are already filled.
template <class Record, std::size_t N>
void ClearFields(const std::array<Field<Record>, N>& fields, Record& record) {
    for (const Field<Record>& field : fields) {
        if (field.number != nullptr) {
            record.*field.number = 0;
        } else {
            (record.*field.text).clear();
        }
    }
}

// The object's fields of the table; the others keep their values, and those the object
// lacks return to their defaults.
template <class Source, class Record, std::size_t N>
void ReadObject(Source& source, typename Source::Value value, const std::array<Field<Record>, N>& fields,
                Record& record) {
    // Clearing comes first, so a second object does not mix with the first: a rating with
    // add_earn_rate 2 and then one with only point_key 4 leave add_earn_rate 0 and point_key 4.
    ClearFields(fields, record);
    source.Members(value, [&](std::string_view key, typename Source::Value member) {
        ReadField(source, key, member, fields, record);
    });
}

template <class Source>
void ReadMemberData(Source& source, typename Source::Value data, bool light, CMemberParam& member) {
    // Whatever the caller left in the record goes, also when data turns out to have no members.
    member = CMemberParam();
    source.Members(data, [&](std::string_view key, typename Source::Value value) {
        // Returns before the value is read, so in a light read both fields keep the empty text of
        // the fresh record.
        if (light && (key == "sex" || key == "age")) return;
        // A key found in the table ends here, whatever kind its value was.
        if (ReadField(source, key, value, kMember, member)) return;
        if (key == "remain_point_list") {
            ReadList(source, value, kRemainPoint, member.remain_point_list);
        } else if (key == "point_list") {
            ReadList(source, value, kPointInfo, member.point_list);
            // Runs after the whole list is made, so records of defaults, from elements that are no
            // objects, get 100 as well.
            for (POINTINFO& info : member.point_list) info.rate_base = 100;
        } else if (key == "coupon_list") {
            ReadList(source, value, kCoupon, member.coupon_list);
        } else if (key == "store_user_memo") {
            ReadObject(source, value, kStoreUserMemo, member.store_user_memo);
        } else if (key == "rating") {
            // The member itself is the record here, so the rating's fields land beside those from
            // kMember.
            ReadObject(source, value, kRating, member);
        } else {
            // The names differ from each other, so at most one list is read although the loop runs
            // on. A key that matches none leaves its value unread.
            for (const auto& [name, list] : kMemoLists)
                if (key == name) ReadList(source, value, kMemoTag, member.*list);
        }
    });
}

}  // namespace apitest::memberreference
