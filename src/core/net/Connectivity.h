#pragma once

#include <functional>

namespace efatura::net {

// `KullaniciOnlinemi`: whether the computer has a network connection, as the operating system reports
// it. When no backend can tell, the answer is yes: a missing answer must not lock the user out.
bool KullaniciOnlinemi();

// Tests replace the answer; an empty function restores the system's.
void setConnectivitySource(std::function<bool()> source);

} // namespace efatura::net
