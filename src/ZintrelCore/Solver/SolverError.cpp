// Handle texts and the solver error's English descriptions.
#include "ZintrelCore/Solver/SolverError.hpp"

#include <initializer_list>
#include <string_view>

#include "ZintrelCore/Base/Overloaded.hpp"

namespace zintrel {

namespace {

// Pieces joined by appending: g++ 12 warns falsely about "literal" + std::string.
std::string concat(std::initializer_list<std::string_view> pieces) {
    // The handle descriptions and the error messages are all assembled here. The pieces are only
    // views, so their characters must outlive the call, and a const char* piece must not be null.
    std::string text;
    for (const std::string_view piece : pieces) text.append(piece);
    return text;
}

}  // namespace

// The temporary from std::to_string lives until the end of the full expression, so its view stays
// valid while concat copies it.
std::string ParamID::description() const { return concat({"P", std::to_string(rawValue)}); }
std::string EntityID::description() const { return concat({"E", std::to_string(rawValue)}); }
std::string ConstraintID::description() const { return concat({"C", std::to_string(rawValue)}); }

namespace {

// There is one lambda per payload type and no catch-all, so a new alternative in Payload needs its
// own lambda here before this compiles.
std::string describe(const SolverError::Payload& payload) {
    return std::visit(
        Overloaded{
            [](const SolverError::MissingParameter& e) {
                return concat({"The parameter store holds no parameter ", e.id.description(), "."});
            },
            [](const SolverError::MissingEntity& e) {
                return concat({"The entity store holds no ", e.kind, " ", e.id.description(), "."});
            },
            [](const SolverError::IdentifiersExhausted& e) {
                return concat({"The ", e.store, " store has handed out every 32-bit identifier."});
            },
            [](const SolverError::MissingPayload& e) {
                return concat({"This expression node carries no ", e.payload, "."});
            },
            [](const SolverError::CountMismatch& e) {
                return concat({std::to_string(e.deltaCount), " deltas cannot move ", std::to_string(e.idCount),
                               " parameters."});
            },
        },
        payload);
}

}  // namespace

// The base class is initialised before payload_, so describe reads the payload while it is still
// intact and the move comes afterwards. The message is therefore fixed at construction.
SolverError::SolverError(Payload payload) : ZintrelError(describe(payload)), payload_(std::move(payload)) {}

}  // namespace zintrel
