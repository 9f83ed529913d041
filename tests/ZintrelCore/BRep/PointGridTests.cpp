// The point grid visits every point a caller would find within reach of a query, however close the
// query stands to the walls of its cell: each query's nearest point found through the grid equals
// the one found by looking at every point, for points set just inside and just outside the reach
// across every wall and corner of the query's cell, at reaches whose cells are and are not exactly
// four reaches wide; and the same whether room was reserved up front, part way through (the cells
// met so far moved into a larger table) or not at all. A grid that reads its points from elsewhere
// finds what one that keeps them finds.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <tuple>
#include <type_traits>
#include <vector>

#include "ZintrelCore/BRep/PointGrid.hpp"

namespace zintrel {
namespace {

// The first point (by index) strictly closer than the reach, through the grid and by a scan.
template <class... Source>
std::optional<std::uint32_t> firstThroughGrid(const auto& grid, Vec3d query, double reach,
                                              const Source&... points) {
    std::optional<std::uint32_t> first;
    EXPECT_TRUE(grid.visitNear(
        query,
        [&](std::uint32_t i, Vec3d point) {
            if (length(point - query) < reach && (!first || i < *first)) first = i;
        },
        points...));
    return first;
}

// Points by their index in a list, for a grid that keeps none.
struct IndexedPoints {
    const std::vector<Vec3d>& points;
    Vec3d operator()(std::uint32_t i) const { return points[i]; }
};

std::optional<std::uint32_t> firstByScan(const std::vector<Vec3d>& points, Vec3d query, double reach) {
    for (std::uint32_t i = 0; i < points.size(); ++i)
        if (length(points[i] - query) < reach) return i;
    return std::nullopt;
}

TEST(PointGrid, FindsEveryPointWithinReachAcrossTheWallsOfTheQueryCell) {
    // Before which query's points room is reserved (none: never), and for how many points.
    struct Reservation {
        std::optional<int> beforeQuery;
        std::size_t points;
    };
    for (const Reservation reservation :
         {Reservation{std::nullopt, 0}, Reservation{0, 1200}, Reservation{150, 4000}}) {
        SCOPED_TRACE(reservation.beforeQuery.value_or(-1));
        std::mt19937 rng(7);
        for (const double reach : {0.25, 0.3, 1e-9, 1.0 / 3, 1e3}) {
            SCOPED_TRACE(reach);
            std::optional<PointGrid<std::uint32_t>> grid = PointGrid<std::uint32_t>::make(reach);
            ASSERT_TRUE(grid);
            // The cell side, as the grid chooses it: the smallest power of two at least four reaches.
            const double side = std::exp2(std::ceil(std::log2(4 * reach)));
            std::uniform_real_distribution<double> unit(-1, 1);
            std::vector<Vec3d> points;
            std::vector<Vec3d> queries;
            for (int q = 0; q < 300; ++q) {
                if (reservation.beforeQuery == q) grid->reserve(reservation.points);
                // A query on, just inside or just beside a wall, edge or corner of a cell.
                const std::array<double, 4> nearWall{0, reach, reach * (1 - 1e-15), reach * (1 - 1e-10)};
                Vec3d query{};
                std::array<double*, 3> axes{&query.x, &query.y, &query.z};
                for (double* axis : axes) {
                    const double cell = std::floor(unit(rng) * 4) * side;
                    const double offset =
                        nearWall[std::size_t(q + (axis - &query.x)) % 4] * (unit(rng) < 0 ? 1 : -1);
                    *axis = unit(rng) < -0.5 ? cell + unit(rng) * side : cell + offset;
                }
                queries.push_back(query);
                // Points at the reach and a hair inside and outside it, in random directions and along
                // the axes.
                for (const double scale : {1 - 1e-15, 1.0, 1 + 1e-15, 0.5}) {
                    const std::size_t along = std::size_t(q) % 4;
                    Vec3d direction = along < 3 ? Vec3d{along == 0 ? 1.0 : 0.0, along == 1 ? -1.0 : 0.0,
                                                        along == 2 ? 1.0 : 0.0}
                                                : Vec3d{unit(rng), unit(rng), unit(rng)};
                    if (along < 3 && unit(rng) < 0) direction = direction * -1;
                    if (length(direction) == 0) continue;
                    direction = direction * (1 / length(direction));
                    const Vec3d point = query + direction * (reach * scale);
                    grid->insert(point, static_cast<std::uint32_t>(points.size()));
                    points.push_back(point);
                }
            }
            for (const Vec3d& query : queries)
                ASSERT_EQ(firstThroughGrid(*grid, query, reach), firstByScan(points, query, reach));
            // Points shifted along one axis only, right at the wall of their cell.
            for (const Vec3d& query : queries) {
                for (const Vec3d step : {Vec3d{1, 0, 0}, Vec3d{0, -1, 0}, Vec3d{0, 0, 1}}) {
                    const Vec3d probe = query + step * (reach * (1 - 1e-15));
                    ASSERT_EQ(firstThroughGrid(*grid, probe, reach), firstByScan(points, probe, reach));
                }
            }
        }
    }
}

// Points come and go as a store's vertices do: whole cells emptied and filled again, the table
// grown while some of its cells are empty. Every query finds what a scan of the points still there
// finds, and nothing erased; whether the grid keeps its points (Points void) or reads them from
// the list.
template <class Points>
void expectScanAgreesAsPointsComeAndGo() {
    std::mt19937 rng(11);
    const double reach = 0.1;
    std::optional<PointGrid<std::uint32_t, Points>> grid = PointGrid<std::uint32_t, Points>::make(reach);
    ASSERT_TRUE(grid);
    // Few cells for many points, so that cells empty and fill again: the cell side is 0.5.
    std::uniform_real_distribution<double> coordinate(-2, 2);
    std::vector<Vec3d> points;
    std::vector<bool> present;
    // What each call hands in: nothing, or the list's points.
    const auto source = [&] {
        if constexpr (std::is_void_v<Points>) {
            return std::tuple<>{};
        } else {
            return std::tuple<Points>{Points{points}};
        }
    }();
    const auto firstPresentByScan = [&](Vec3d query) -> std::optional<std::uint32_t> {
        for (std::uint32_t i = 0; i < points.size(); ++i)
            if (present[i] && length(points[i] - query) < reach) return i;
        return std::nullopt;
    };
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        // Each round adds more than it removes, so the table grows over the rounds.
        for (int k = 0; k < 40; ++k) {
            const Vec3d point{coordinate(rng), coordinate(rng), coordinate(rng)};
            // The list holds a point before the grid does, as a store's map holds a vertex.
            points.push_back(point);
            present.push_back(true);
            std::apply(
                [&](const auto&... from) { grid->insert(point, std::uint32_t(points.size() - 1), from...); },
                source);
        }
        for (int k = 0; k < 30; ++k) {
            const auto i =
                std::uniform_int_distribution<std::uint32_t>(0, std::uint32_t(points.size() - 1))(rng);
            if (!present[i]) continue;
            std::apply([&](const auto&... from) { grid->erase(points[i], i, from...); }, source);
            present[i] = false;
        }
        std::size_t count = 0;
        for (const bool p : present) count += p ? 1 : 0;
        ASSERT_EQ(grid->size(), count);
        for (int q = 0; q < 40; ++q) {
            // Half the queries at a point (present or erased), half anywhere.
            const Vec3d query = q % 2 == 0 ? points[std::size_t(q) * 7919 % points.size()]
                                           : Vec3d{coordinate(rng), coordinate(rng), coordinate(rng)};
            const auto throughGrid = std::apply(
                [&](const auto&... from) { return firstThroughGrid(*grid, query, reach, from...); }, source);
            ASSERT_EQ(throughGrid, firstPresentByScan(query));
        }
    }
}

TEST(PointGrid, FindsWhatAScanFindsAsPointsComeAndGo) {
    expectScanAgreesAsPointsComeAndGo<void>();
}

TEST(PointGrid, ReadingItsPointsElsewhereFindsWhatAScanFindsAsPointsComeAndGo) {
    expectScanAgreesAsPointsComeAndGo<IndexedPoints>();
}

}  // namespace
}  // namespace zintrel
