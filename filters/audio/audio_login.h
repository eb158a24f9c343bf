#pragma once
// A login as the two audio filters store and read it. The receive filter
// keeps the camera rules every client shares; the send filter differs only
// for the guest: its store takes the guest's password text unencrypted, and
// the word "guest" for any user whose password is "guest".

#include <string>
#include <string_view>

#include "common/camera_password.h"

namespace vtl::audio {

enum class LoginColumn { Receive, Send };

// false (store unchanged) when the login is refused: no user, a blank in
// it, more than 23 characters, or a password the store cannot hold.
bool storeLogin(LoginColumn column, common::CameraPasswordStore& store, std::string_view user,
                std::string_view password, const common::CameraCipher& cipher);
// "guest" for a guest store (the send filter: the stored text as it is),
// otherwise the 44-digit hexadecimal form.
std::string loginPasswordText(LoginColumn column, const common::CameraPasswordStore& store,
                              const common::CameraCipher& cipher);

}  // namespace vtl::audio
