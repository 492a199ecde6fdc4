#pragma once
// The one type of the Windows SDK's EventToken.h that the web view's SDK
// header needs and mingw-w64 does not ship: the handle of an event
// registration, which the caller keeps to remove the handler again.
#ifdef __cplusplus
extern "C" {
#endif
typedef struct EventRegistrationToken {
  __int64 value;
} EventRegistrationToken;
#ifdef __cplusplus
}
#endif
