// Handle texts and the solver error's English descriptions.
#include "ZintrelCore/Solver/SolverError.hpp"

#include "ZintrelCore/Base/Overloaded.hpp"

namespace zintrel {

std::string ParamID::description() const { return "P" + std::to_string(rawValue); }
std::string EntityID::description() const { return "E" + std::to_string(rawValue); }
std::string ConstraintID::description() const { return "C" + std::to_string(rawValue); }

namespace {

std::string describe(const SolverError::Payload& payload) {
    return std::visit(
        Overloaded{
            [](const SolverError::MissingParameter& e) {
                return "The parameter store holds no parameter " + e.id.description() + ".";
            },
            [](const SolverError::MissingEntity& e) {
                return "The entity store holds no " + std::string(e.kind) + " " + e.id.description() + ".";
            },
            [](const SolverError::IdentifiersExhausted& e) {
                return "The " + std::string(e.store) + " store has handed out every 32-bit identifier.";
            },
            [](const SolverError::MissingPayload& e) {
                return "This expression node carries no " + std::string(e.payload) + ".";
            },
            [](const SolverError::CountMismatch& e) {
                return std::to_string(e.deltaCount) + " deltas cannot move " + std::to_string(e.idCount) +
                       " parameters.";
            },
        },
        payload);
}

}  // namespace

SolverError::SolverError(Payload payload) : ZintrelError(describe(payload)), payload_(std::move(payload)) {}

}  // namespace zintrel
