// Renders the image-based-lighting set from an analytic environment (a sky gradient, a sun and the
// ground) into the folder given as the only argument:
//   irradiance.ktx   32 x 32 cube faces, one level: the cosine-weighted mean of the environment
//                    over the hemisphere around each direction (diffuse light per unit albedo);
//   prefiltered.ktx  128 x 128 cube faces, 8 levels: level L is the environment prefiltered with
//                    the GGX lobe of roughness L / 7 (split-sum approximation, normal = view);
//   brdf_lut.bin     128 x 128 table of the split-sum scale (red) and bias (green) for
//                    n.v = (x + 0.5) / 128 and roughness = (y + 0.5) / 128; blue 0, alpha 1.
// All texels are RGBA half floats. The sampling is a fixed Hammersley sequence, so the output is the
// same bytes on every run; each face is rendered on a thread of its own.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "ZintrelGraphics/Resources/HalfFloat.hpp"
#include "ZintrelGraphics/Resources/KTXParser.hpp"

namespace {

using zintrel::floatToHalf;

struct Vec3 {
    double x = 0, y = 0, z = 0;
};
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 normalize(Vec3 a) { return a * (1.0 / std::sqrt(dot(a, a))); }
Vec3 mix(Vec3 a, Vec3 b, double t) { return a * (1.0 - t) + b * t; }

const Vec3 sunDirection = normalize({0.45, 0.55, 0.35});

// Radiance arriving from direction d (y up). The sun is a smooth lobe about 3 degrees wide rather
// than a hard disc, so that the prefiltered levels stay free of sampling speckle.
Vec3 environment(Vec3 d) {
    const Vec3 zenith{0.18, 0.36, 0.80};
    const Vec3 horizon{0.75, 0.82, 0.92};
    const Vec3 ground{0.32, 0.28, 0.23};
    Vec3 colour;
    if (d.y >= 0.0) {
        colour = mix(horizon, zenith, std::pow(d.y, 0.45));
    } else {
        // A short blend below the horizon, then the plain ground.
        colour = mix(horizon * 0.6, ground, std::min(1.0, -d.y * 8.0));
    }
    const double toSun = dot(d, sunDirection);
    colour = colour + Vec3{1.0, 0.92, 0.78} * (12.0 * std::exp((toSun - 1.0) * 1200.0));
    colour = colour + Vec3{1.0, 0.85, 0.6} * (0.35 * std::exp((toSun - 1.0) * 12.0));
    return colour;
}

// Direction of the centre of texel (x, y) of a face, in Vulkan's cube order +X, -X, +Y, -Y, +Z, -Z.
Vec3 faceDirection(int face, int x, int y, int size) {
    const double s = 2.0 * (x + 0.5) / size - 1.0;
    const double t = 2.0 * (y + 0.5) / size - 1.0;
    switch (face) {
    case 0: return normalize({1.0, -t, -s});
    case 1: return normalize({-1.0, -t, s});
    case 2: return normalize({s, 1.0, t});
    case 3: return normalize({s, -1.0, -t});
    case 4: return normalize({s, -t, 1.0});
    default: return normalize({-s, -t, -1.0});
    }
}

double radicalInverse(uint32_t bits) {
    bits = (bits << 16U) | (bits >> 16U);
    bits = ((bits & 0x55555555U) << 1U) | ((bits & 0xAAAAAAAAU) >> 1U);
    bits = ((bits & 0x33333333U) << 2U) | ((bits & 0xCCCCCCCCU) >> 2U);
    bits = ((bits & 0x0F0F0F0FU) << 4U) | ((bits & 0xF0F0F0F0U) >> 4U);
    bits = ((bits & 0x00FF00FFU) << 8U) | ((bits & 0xFF00FF00U) >> 8U);
    return static_cast<double>(bits) * 2.3283064365386963e-10;
}

// A frame around n: tangent, bitangent.
void basis(Vec3 n, Vec3& tangent, Vec3& bitangent) {
    const Vec3 up = std::fabs(n.y) < 0.999 ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    tangent = normalize(cross(up, n));
    bitangent = cross(n, tangent);
}

// GGX half vector for sample (u1, u2) around n (alpha = roughness^2).
Vec3 importanceSampleGGX(double u1, double u2, double roughness, Vec3 n) {
    const double a = roughness * roughness;
    const double phi = 2.0 * std::numbers::pi * u1;
    const double cosTheta = std::sqrt((1.0 - u2) / (1.0 + (a * a - 1.0) * u2));
    const double sinTheta = std::sqrt(1.0 - cosTheta * cosTheta);
    Vec3 t, b;
    basis(n, t, b);
    return normalize(t * (sinTheta * std::cos(phi)) + b * (sinTheta * std::sin(phi)) + n * cosTheta);
}

Vec3 irradiance(Vec3 n) {
    constexpr uint32_t samples = 2048;
    Vec3 t, b;
    basis(n, t, b);
    Vec3 sum;
    for (uint32_t i = 0; i < samples; ++i) {
        // Cosine-weighted directions: the mean of the radiance is the convolution divided by pi.
        const double u1 = (i + 0.5) / samples;
        const double u2 = radicalInverse(i);
        const double r = std::sqrt(u1);
        const double phi = 2.0 * std::numbers::pi * u2;
        const Vec3 d = t * (r * std::cos(phi)) + b * (r * std::sin(phi)) + n * std::sqrt(1.0 - u1);
        sum = sum + environment(normalize(d));
    }
    return sum * (1.0 / samples);
}

Vec3 prefiltered(Vec3 n, double roughness) {
    if (roughness == 0.0) return environment(n);
    constexpr uint32_t samples = 1024;
    Vec3 sum;
    double weight = 0.0;
    for (uint32_t i = 0; i < samples; ++i) {
        const Vec3 h = importanceSampleGGX((i + 0.5) / samples, radicalInverse(i), roughness, n);
        const Vec3 l = h * (2.0 * dot(n, h)) + n * -1.0;
        const double nDotL = dot(n, l);
        if (nDotL > 0.0) {
            sum = sum + environment(normalize(l)) * nDotL;
            weight += nDotL;
        }
    }
    return sum * (1.0 / weight);
}

std::array<double, 2> integrateBRDF(double nDotV, double roughness) {
    constexpr uint32_t samples = 1024;
    const Vec3 v{std::sqrt(1.0 - nDotV * nDotV), 0.0, nDotV};
    const Vec3 n{0, 0, 1};
    double a = 0.0, b = 0.0;
    const double k = roughness * roughness / 2.0;  // Smith-Schlick for image-based lighting
    for (uint32_t i = 0; i < samples; ++i) {
        const Vec3 h = importanceSampleGGX((i + 0.5) / samples, radicalInverse(i), roughness, n);
        const Vec3 l = h * (2.0 * dot(v, h)) + v * -1.0;
        const double nDotL = std::max(l.z, 0.0);
        const double nDotH = std::max(h.z, 0.0);
        const double vDotH = std::max(dot(v, h), 0.0);
        if (nDotL > 0.0) {
            const double gV = nDotV / (nDotV * (1.0 - k) + k);
            const double gL = nDotL / (nDotL * (1.0 - k) + k);
            const double visibility = gV * gL * vDotH / (nDotH * nDotV);
            const double fresnel = std::pow(1.0 - vDotH, 5.0);
            a += (1.0 - fresnel) * visibility;
            b += fresnel * visibility;
        }
    }
    return {a / samples, b / samples};
}

void appendTexel(std::vector<uint8_t>& out, Vec3 c, double alpha) {
    for (const double v : {c.x, c.y, c.z, alpha}) {
        const uint16_t half = floatToHalf(static_cast<float>(v));
        out.push_back(static_cast<uint8_t>(half & 0xFFU));
        out.push_back(static_cast<uint8_t>(half >> 8U));
    }
}

void appendU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>((value >> (8 * i)) & 0xFFU));
}

// faces[level][face] = texel bytes of that face.
template <class Shade>
std::vector<std::array<std::vector<uint8_t>, 6>> renderCube(int size, int levels, Shade shade) {
    std::vector<std::array<std::vector<uint8_t>, 6>> result(static_cast<std::size_t>(levels));
    for (int level = 0; level < levels; ++level) {
        const int extent = std::max(1, size >> level);
        std::vector<std::thread> workers;
        for (int face = 0; face < 6; ++face) {
            workers.emplace_back([&, face] {
                std::vector<uint8_t>& out = result[static_cast<std::size_t>(level)][static_cast<std::size_t>(face)];
                for (int y = 0; y < extent; ++y) {
                    for (int x = 0; x < extent; ++x) appendTexel(out, shade(faceDirection(face, x, y, extent), level), 1.0);
                }
            });
        }
        for (std::thread& worker : workers) worker.join();
    }
    return result;
}

std::vector<uint8_t> ktxFile(int size, const std::vector<std::array<std::vector<uint8_t>, 6>>& levels) {
    std::vector<uint8_t> out(zintrel::KTXParser::identifier.begin(), zintrel::KTXParser::identifier.end());
    appendU32(out, 0x04030201U);
    appendU32(out, zintrel::KTXParser::glHalfFloat);  // glType
    appendU32(out, 2);                                // glTypeSize
    appendU32(out, zintrel::KTXParser::glRGBA);       // glFormat
    appendU32(out, zintrel::KTXParser::glRGBA16F);    // glInternalFormat
    appendU32(out, zintrel::KTXParser::glRGBA);       // glBaseInternalFormat
    appendU32(out, static_cast<uint32_t>(size));
    appendU32(out, static_cast<uint32_t>(size));
    appendU32(out, 0);  // pixelDepth
    appendU32(out, 0);  // numberOfArrayElements
    appendU32(out, 6);  // numberOfFaces
    appendU32(out, static_cast<uint32_t>(levels.size()));
    appendU32(out, 0);  // bytesOfKeyValueData
    for (const auto& faces : levels) {
        // A cube map's imageSize is the byte count of one face; texels are 8 bytes, so no padding.
        appendU32(out, static_cast<uint32_t>(faces[0].size()));
        for (const auto& face : faces) out.insert(out.end(), face.begin(), face.end());
    }
    return out;
}

bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);

    constexpr int irradianceSize = 32;
    constexpr int prefilteredSize = 128;
    constexpr int prefilteredLevels = 8;
    constexpr int lutSize = 128;

    const auto irradianceFaces = renderCube(irradianceSize, 1, [](Vec3 n, int) { return irradiance(n); });
    const auto prefilteredFaces = renderCube(prefilteredSize, prefilteredLevels, [](Vec3 n, int level) {
        return prefiltered(n, static_cast<double>(level) / (prefilteredLevels - 1));
    });

    std::vector<uint8_t> lut;
    appendU32(lut, lutSize);
    appendU32(lut, lutSize);
    for (int y = 0; y < lutSize; ++y) {
        for (int x = 0; x < lutSize; ++x) {
            const auto [scale, bias] = integrateBRDF((x + 0.5) / lutSize, (y + 0.5) / lutSize);
            appendTexel(lut, {scale, bias, 0.0}, 1.0);
        }
    }

    const bool written = writeFile(folder / "irradiance.ktx", ktxFile(irradianceSize, irradianceFaces)) &&
                         writeFile(folder / "prefiltered.ktx", ktxFile(prefilteredSize, prefilteredFaces)) &&
                         writeFile(folder / "brdf_lut.bin", lut);
    if (!written) {
        std::fprintf(stderr, "cannot write the lighting files into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
