#pragma once
// The error of a result that a test expects to have failed. Result::error() on
// a success ends the process, and with it every other test of the binary; read
// through this, a success fails the one test that did not expect it.
#include <gtest/gtest.h>

#include <type_traits>

namespace testsupport {

template <class R> std::decay_t<decltype(std::declval<const R&>().error())> error_of(const R& r) {
  if (r.ok()) {
    ADD_FAILURE() << "a success where the test expects a failure";
    return {};
  }
  return r.error();
}

} // namespace testsupport
