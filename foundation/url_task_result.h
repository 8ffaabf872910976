#pragma once
// The outcome of one page's task in a batch URL job.

namespace kes {

enum TURLTaskResult : int {
    trUndefined = 0,
    trOk = 1,
    trAborted = 2,
    trSendError = 3,
    trParseError = 4,
    trUnknownResponse = 5,
    trNotHTML = 6,
    trUnknownResponseError = 7,
    trQuotaExceeded = 8,
    trHTTPError = 9,
    trSearchError = 10,
};

}  // namespace kes
