// What the lab kernels of LabKernelsVector.h do eight pixels at a time, for
// processors with AVX2. Included by PlaneKernels.h in the AVX2 set only.
//
// The linear light is gathered. The cube root has no division and no
// iteration: the top three bits of t's mantissa choose a quartic
// (TLabTables::quartic) and its exponent a power of cbrt(2).

struct TLabLanes {
    static constexpr std::size_t kWidth = 8;
    using TFloat = __m256;

    // The linear light of each byte, eight at a time.
    static void LookUpLinear(const TLabTables& tables, const std::uint8_t* bytes, std::size_t count,
                             float* out) noexcept
    {
        std::size_t i = 0;
        for (; i + 8 <= count; i += 8) {
            const __m256i at = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + i)));
            _mm256_storeu_ps(out + i, _mm256_i32gather_ps(tables.linear, at, 4));
        }
        for (; i < count; ++i)
            out[i] = tables.linear[bytes[i]];
    }

    // TLabTables' cube-root pieces, held in registers through a batch.
    struct TRoots {
        __m256 quartic[5];
        __m256 octave;
    };

    static TRoots Roots(const TLabTables& tables) noexcept
    {
        TRoots roots{};
        for (int k = 0; k < 5; ++k)
            roots.quartic[k] = _mm256_loadu_ps(tables.quartic[k]);
        roots.octave = _mm256_loadu_ps(tables.octave);
        return roots;
    }

    // Lab's f of 8 values of t >= 0 (t < 2): the cube root above (6/29)^3,
    // the straight line below.
    [[gnu::always_inline]] static __m256 F(__m256 t, const TRoots& roots) noexcept
    {
        const __m256i bits = _mm256_castps_si256(t);
        // The mantissa's bits below its top three, as a float in [1, 1 + 1/8):
        // t's mantissa less its eighth, which the piece's quartic is written in.
        const __m256 w = _mm256_castsi256_ps(
            _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0xFFFFF)), _mm256_set1_epi32(0x3F800000)));
        // Permutes read an index's low three bits: the eighth, then the exponent mod 8.
        const __m256i piece = _mm256_srli_epi32(bits, 20);
        __m256 quartic = _mm256_permutevar8x32_ps(roots.quartic[4], piece);
        for (int k = 3; k >= 0; --k)
            quartic = _mm256_fmadd_ps(quartic, w, _mm256_permutevar8x32_ps(roots.quartic[k], piece));
        const __m256 root =
            _mm256_mul_ps(quartic, _mm256_permutevar8x32_ps(roots.octave, _mm256_srli_epi32(bits, 23)));
        const __m256 curved = _mm256_cmp_ps(t, _mm256_set1_ps(kLabDelta3), _CMP_GT_OQ);
        const __m256 straight = _mm256_fmadd_ps(t, _mm256_set1_ps(kLabSlope), _mm256_set1_ps(4.0f / 29.0f));
        return _mm256_blendv_ps(straight, root, curved);
    }

    [[gnu::always_inline]] static __m256 Set(float v) noexcept { return _mm256_set1_ps(v); }
    [[gnu::always_inline]] static __m256 Load(const float* p) noexcept { return _mm256_loadu_ps(p); }
    [[gnu::always_inline]] static __m256 Mul(__m256 a, __m256 b) noexcept { return _mm256_mul_ps(a, b); }
    // a b + c
    [[gnu::always_inline]] static __m256 MulAdd(__m256 a, __m256 b, __m256 c) noexcept
    {
        return _mm256_fmadd_ps(a, b, c);
    }
    // c - a b
    [[gnu::always_inline]] static __m256 MulSubFrom(__m256 a, __m256 b, __m256 c) noexcept
    {
        return _mm256_fnmadd_ps(a, b, c);
    }

    // The first `count` of 8 values, given as v + 1/2 + slack, truncated
    // to bytes at `to`; the lanes whose fraction is below twice the slack
    // are returned as doubtful (bit i for lane i).
    [[gnu::always_inline]] static unsigned Put(__m256 shifted, float twiceSlack, std::uint8_t* to,
                                               std::size_t count) noexcept
    {
        const __m256 fraction = _mm256_sub_ps(shifted, _mm256_floor_ps(shifted));  // exact
        const __m256i whole = _mm256_cvttps_epi32(shifted);
        const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(whole), _mm256_extracti128_si256(whole, 1));
        const __m128i bytes = _mm_packus_epi16(words, words);
        if (count == kWidth) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(to), bytes);
        } else {
            std::uint8_t all[16];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(all), bytes);
            std::memcpy(to, all, count);
        }
        return static_cast<unsigned>(
            _mm256_movemask_ps(_mm256_cmp_ps(fraction, _mm256_set1_ps(twiceSlack), _CMP_LT_OQ)));
    }
};
