/* The password store VtlScr: whether the manager asks for a login, and the
 * digest of the administrator password bound to this computer's network
 * adapter. Every call opens the store, works and closes it again; nothing is
 * kept between calls, and calls may come from any thread.
 *
 * Results: 1 yes / success, 0 no / refused, 11 length outside 4...12 bytes of
 * UTF-8 text, 12 store error (missing, unreadable, unwritable, or open to
 * other users). */
#ifndef VTL_SCR_H
#define VTL_SCR_H

#ifdef __cplusplus
extern "C" {
#endif

enum { kVtlScrNo = 0, kVtlScrYes = 1, kVtlScrLengthError = 11, kVtlScrStoreError = 12 };

/* 1 when `password` matches the stored digest, 0 when it does not or no
 * adapter is available, 11 or 12 as above. */
int IsAdmin(const char* password);
/* Stores the digest of `password` when both texts are equal: 1, or 0 when
 * they differ or no adapter is available; 11 when neither has a valid length. */
int WritePasswd(const char* password, const char* confirmation);
/* Sets whether a login is required (0 or 1); returns the flag or 12. */
int EnablePasswd(int flag);
/* Whether a login is required (1 or 0), or 12. The first call after the store
 * is made stores the initial password's digest. */
int IsEnablePasswd(void);
/* 1 when a network adapter text can be had, else 0. */
int IsLanCard(void);

typedef int (*VtlScrIsAdminFn)(const char*);
typedef int (*VtlScrWritePasswdFn)(const char*, const char*);
typedef int (*VtlScrEnablePasswdFn)(int);
typedef int (*VtlScrIsEnablePasswdFn)(void);
typedef int (*VtlScrIsLanCardFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* VTL_SCR_H */
