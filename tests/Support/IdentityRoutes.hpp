// The backend's sign-in routes for the sign-in tests, played on a StandInBackend:
// GET "/api/auth/native" answers 302 to its "callback" parameter with the callback items of the
// chosen kind appended, and POST "/api/auth/refresh" answers as chosen. Other requests get 404.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Support/StandInBackend.hpp"
#include "ZintrelChat/URL.hpp"

namespace zintrel::standin {

class IdentityRoutes {
public:
    enum class Refresh : std::uint8_t {
        ok,            // 200 {"accessToken", "expiresIn"} (+ "userId" and names when set)
        unauthorized,  // 401
        serverError,   // 500 with `refreshErrorBody`
        notJSON,       // 200 with a body that is no JSON
    };

    // Answers requests on the backend from now on.
    void attach(StandInBackend& backend);
    ScriptedReply reply(const RecordedRequest& request);

    // The items the sign-in page appends to the callback.
    void setCallbackItems(std::vector<URLQueryItem> items);
    // Tokens with a user id, e-mail and a lifetime of an hour.
    static std::vector<URLQueryItem> tokenItems(const std::string& accessToken, const std::string& refreshToken,
                                                const std::string& userId = "user_1");
    void setRefresh(Refresh mode);
    // The access token, lifetime and user id an ok refresh hands out ("" leaves "userId" out).
    void setRefreshResult(std::string accessToken, double expiresIn, std::string userId = "");
    void setRefreshErrorBody(std::string body);
    // Refresh replies wait at the gate (at most a minute) before their body; none: at once.
    void setRefreshGate(std::shared_ptr<Gate> gate);

private:
    ScriptedReply refreshReplyLocked() const;

    std::mutex mutex_;
    std::vector<URLQueryItem> callbackItems_ = tokenItems("access-1", "refresh-1");
    Refresh refresh_ = Refresh::ok;
    std::string refreshedToken_ = "access-2";
    double expiresIn_ = 3600;
    std::string refreshUserId_;
    std::string refreshErrorBody_ = "backend unavailable";
    std::shared_ptr<Gate> refreshGate_;
};

}  // namespace zintrel::standin
