#pragma once

namespace efatura::net {

// Qt's HTTP client writes a request in two parts, the headers and then the body, and leaves Nagle's
// algorithm on, with no setting to turn it off. The body's last part then waits until the server
// acknowledges the headers, and servers hold that acknowledgement back (40 ms on Linux) hoping to send it
// with their answer: each document sent waited for it. Turns Nagle's algorithm off on every TCP socket of
// the program that still has it: the program's TCP traffic is all question and answer, where it only
// delays. A socket still connecting keeps the setting once connected.
void turnOffNagle();

} // namespace efatura::net
