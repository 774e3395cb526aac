/*
 * Hands out one default key set, built on first call.
 */
#include "transport/EnvelopeKeys.h"

namespace zov {

const EnvelopeKeys& DefaultEnvelopeKeys() {
    static const EnvelopeKeys keys;
    return keys;
}

}  // namespace zov
