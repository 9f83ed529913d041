/*
 * Answers sign-in and token-refresh requests from settings that a test can change at any moment.
 * attach() hands reply() to the backend as its responder, and the backend asks it only when no
 * queued reply is waiting. The setters and reply() share one mutex, because requests arrive on the
 * backend's connection threads, so each request sees the settings as they stand when it is
 * answered.
 */
#include "Support/IdentityRoutes.hpp"

#include <nlohmann/json.hpp>

namespace zintrel::standin {

void IdentityRoutes::attach(StandInBackend& backend) {
    // The lambda keeps a bare pointer to this object, so the object must live for as long as the
    // backend may still ask the responder.
    backend.setResponder([this](const RecordedRequest& request) { return reply(request); });
}

std::vector<URLQueryItem> IdentityRoutes::tokenItems(const std::string& accessToken, const std::string& refreshToken,
                                                     const std::string& userId) {
    return {{"access_token", accessToken},
            {"refresh_token", refreshToken},
            {"expires_in", "3600"},
            {"user_id", userId},
            {"email", "ada@example.com"}};
}

void IdentityRoutes::setCallbackItems(std::vector<URLQueryItem> items) {
    const std::lock_guard lock(mutex_);
    callbackItems_ = std::move(items);
}

void IdentityRoutes::setRefresh(Refresh mode) {
    const std::lock_guard lock(mutex_);
    refresh_ = mode;
}

void IdentityRoutes::setRefreshResult(std::string accessToken, double expiresIn, std::string userId) {
    const std::lock_guard lock(mutex_);
    refreshedToken_ = std::move(accessToken);
    expiresIn_ = expiresIn;
    refreshUserId_ = std::move(userId);
}

void IdentityRoutes::setRefreshErrorBody(std::string body) {
    const std::lock_guard lock(mutex_);
    refreshErrorBody_ = std::move(body);
}

ScriptedReply IdentityRoutes::reply(const RecordedRequest& request) {
    const std::lock_guard lock(mutex_);
    const std::string path = request.target.substr(0, request.target.find('?'));
    if (request.method == "GET" && path == "/api/auth/native") {
        // The target holds just a path and a query, so a placeholder scheme and host make it an
        // absolute URL to parse.
        const URL page = URL::parse("http://backend" + request.target);
        const auto callback = page.queryValue("callback");
        if (!callback) return ScriptedReply::withBody(400, "no callback");
        URL target = URL::parse(*callback);
        std::vector<URLQueryItem> items = target.queryItems();
        // The callback's own items stay in front: a callback with state=5 and the default items
        // gives state, access_token, refresh_token, expires_in, user_id, email.
        items.insert(items.end(), callbackItems_.begin(), callbackItems_.end());
        ScriptedReply redirect;
        redirect.status = 302;
        redirect.headers = {{"Location", target.withQueryItems(items).text()}, {"Content-Length", "0"}};
        return redirect;
    }
    if (request.method == "POST" && path == "/api/auth/refresh") {
        ScriptedReply reply = refreshReplyLocked();
        // withBody() puts the body in one chunk, so front() exists in each mode; the status and
        // headers still go out before the gate.
        if (refreshGate_) reply.chunks.front().gate = refreshGate_;
        return reply;
    }
    return ScriptedReply::withBody(404, "");
}

void IdentityRoutes::setRefreshGate(std::shared_ptr<Gate> gate) {
    const std::lock_guard lock(mutex_);
    refreshGate_ = std::move(gate);
}

// The caller must hold mutex_; it is not recursive, so locking it again here would deadlock.
ScriptedReply IdentityRoutes::refreshReplyLocked() const {
    switch (refresh_) {
        case Refresh::ok: {
            nlohmann::json body = {{"accessToken", refreshedToken_}, {"expiresIn", expiresIn_}};
            if (!refreshUserId_.empty()) {
                body["userId"] = refreshUserId_;
                body["firstName"] = "Grace";
            }
            return ScriptedReply::withBody(200, body.dump());
        }
        case Refresh::unauthorized: return ScriptedReply::withBody(401, R"({"error":"refresh token revoked"})");
        case Refresh::serverError: return ScriptedReply::withBody(500, refreshErrorBody_);
        case Refresh::notJSON: return ScriptedReply::withBody(200, "<html>maintenance</html>");
    }
    return ScriptedReply::withBody(500, "");
}

}  // namespace zintrel::standin
