#pragma once

// The one place that names mbed TLS's SHA-256 calls. 2.28 has them with a
// _ret suffix (its plain names return nothing and are deprecated); 3.x took
// the suffix off and dropped the _ret names.

#include <mbedtls/sha256.h>
#include <mbedtls/version.h>

#include <array>
#include <cstddef>

#if !defined(MBEDTLS_VERSION_NUMBER) || MBEDTLS_VERSION_NUMBER < 0x021C0000 || MBEDTLS_VERSION_MAJOR > 3
#error "mbed TLS 2.28 or a 3.x release is required for the SHA-256 calls"
#endif

namespace utils::sha256 {

using Context = mbedtls_sha256_context;
using Digest = std::array<unsigned char, 32>;

inline void init(Context& context)
{
    mbedtls_sha256_init(&context);
}

inline void free(Context& context)
{
    mbedtls_sha256_free(&context);
}

// Each returns mbed TLS's result, 0 on success. Always SHA-256, never SHA-224.
inline int starts(Context& context)
{
#if MBEDTLS_VERSION_MAJOR == 2
    return mbedtls_sha256_starts_ret(&context, 0);
#else
    return mbedtls_sha256_starts(&context, 0);
#endif
}

inline int update(Context& context, const unsigned char* data, std::size_t size)
{
#if MBEDTLS_VERSION_MAJOR == 2
    return mbedtls_sha256_update_ret(&context, data, size);
#else
    return mbedtls_sha256_update(&context, data, size);
#endif
}

inline int finish(Context& context, Digest& digest)
{
#if MBEDTLS_VERSION_MAJOR == 2
    return mbedtls_sha256_finish_ret(&context, digest.data());
#else
    return mbedtls_sha256_finish(&context, digest.data());
#endif
}

// The digest of one block of bytes in a single call.
inline int digestOf(const unsigned char* data, std::size_t size, Digest& digest)
{
#if MBEDTLS_VERSION_MAJOR == 2
    return mbedtls_sha256_ret(data, size, digest.data(), 0);
#else
    return mbedtls_sha256(data, size, digest.data(), 0);
#endif
}

} // namespace utils::sha256
