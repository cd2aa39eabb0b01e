// Ed25519 ID-token key pairs for the tests, made once per test run: the games service's pair that
// the services under test trust, and a stranger's pair they do not.
#pragma once

#include <gtest/gtest.h>

#include "kit/IdToken.h"

namespace bh::test {

inline IdTokenKeyPair MadeKeys() {
    auto keys = MakeIdTokenKeyPair();
    if (!keys) ADD_FAILURE() << "OpenSSL made no Ed25519 key pair";
    return keys.value_or(IdTokenKeyPair{});
}

// The pair whose public key the test services are given.
inline const IdTokenKeyPair& TrustedKeys() {
    static const IdTokenKeyPair keys = MadeKeys();
    return keys;
}

// Another pair: tokens it signs must be refused.
inline const IdTokenKeyPair& StrangerKeys() {
    static const IdTokenKeyPair keys = MadeKeys();
    return keys;
}

}  // namespace bh::test
