// The service's routes: exact paths per method, a check that runs before them, and the hooks
// that give every error answer its JSON body. The same calls as cpp-httplib's server, so the
// route files read as they would there; any HTTP server can dispatch into it.
#pragma once

#include <httplib.h>

#include <exception>
#include <functional>
#include <map>
#include <string>

namespace PelkoServer {

class Router {
  public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    using HandlerResponse = httplib::Server::HandlerResponse;
    using Check = std::function<HandlerResponse(const httplib::Request&, httplib::Response&)>;
    using ExceptionHandler =
        std::function<void(const httplib::Request&, httplib::Response&, std::exception_ptr)>;

    void Get(const std::string& path, Handler h) { routes_["GET"][path] = std::move(h); }
    void Post(const std::string& path, Handler h) { routes_["POST"][path] = std::move(h); }
    // Runs first; Handled ends the request with the answer it wrote.
    void set_pre_routing_handler(Check check) { before_ = std::move(check); }
    // Runs on every answer of 400 or more; Handled keeps what it wrote.
    void set_error_handler(Check handler) { onError_ = std::move(handler); }
    // Runs when a handler throws; the answer is then a 500 unless it says otherwise.
    void set_exception_handler(ExceptionHandler handler) { onException_ = std::move(handler); }

    // Answers one request. HEAD runs the GET handler; an unknown route is a 404.
    void dispatch(const httplib::Request& req, httplib::Response& res) const {
        try {
            if (!before_ || before_(req, res) != HandlerResponse::Handled) {
                const Handler* h = find(req.method == "HEAD" ? "GET" : req.method, req.path);
                if (h)
                    (*h)(req, res);
                else
                    res.status = 404;
            }
        } catch (...) {
            res = httplib::Response();
            res.status = 500;
            if (onException_) onException_(req, res, std::current_exception());
        }
        if (res.status >= 400 && onError_) onError_(req, res);
    }

  private:
    const Handler* find(const std::string& method, const std::string& path) const {
        auto m = routes_.find(method);
        if (m == routes_.end()) return nullptr;
        auto it = m->second.find(path);
        return it == m->second.end() ? nullptr : &it->second;
    }

    std::map<std::string, std::map<std::string, Handler>> routes_;
    Check before_;
    Check onError_;
    ExceptionHandler onException_;
};

}  // namespace PelkoServer
