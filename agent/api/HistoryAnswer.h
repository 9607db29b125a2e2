#pragma once

// A history answer's `data` read into a history record, by either walk of AnswerSource.h; both
// give the same record for the same text.

#include "agent/api/AnswerSource.h"
#include "agent/core/records/HistoryParam.h"

namespace api {

// Which answer it is: a query's page (with its query texts), the latest transaction, or the
// page returned after a cancellation (fewer members per entry, the query kept from before).
enum class HistoryPage { Query, Latest, AfterCancel };

// Makes history a fresh record (as CHistoryParam() makes it) and fills what the answer's data
// holds: the paging keys, for a query's page its query texts, and one entry for each element
// of `customer_list` in its order (an element that is not an object gives an entry of
// defaults). After a cancellation the query texts are those of query, the page before.
void ReadHistoryData(TextSource& source, TextSource::Value data, HistoryPage kind, const CHistoryParam& query,
                     CHistoryParam& history);
void ReadHistoryData(TreeSource& source, const Json::Value& data, HistoryPage kind, const CHistoryParam& query,
                     CHistoryParam& history);

}  // namespace api
