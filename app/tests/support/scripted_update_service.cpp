#include "support/scripted_update_service.hpp"

namespace tallymere::app::testing {

UpdateDescriptor release(const std::string& version, std::optional<std::string> notes) {
    UpdateDescriptor r;
    r.version = version;
    r.notes = std::move(notes);
    r.download_url = "https://feed.test/tallymere_" + version + "_amd64.deb";
    return r;
}

class ScriptedService final : public UpdateService {
public:
    explicit ScriptedService(std::shared_ptr<ScriptedUpdates> script) : script_(std::move(script)) {}

    CheckAnswer check() override {
        std::lock_guard lock(script_->mutex_);
        if (script_->checks_.empty()) return std::nullopt;
        CheckAnswer answer = std::move(script_->checks_.front());
        script_->checks_.pop_front();
        return answer;
    }

    std::expected<updater::PackageBytes, std::string> download(const UpdateDescriptor& r,
                                                              const std::function<void()>& on_finished) override {
        DownloadAnswer answer = std::unexpected(std::string("no download scripted"));
        bool stream_ended = false;
        {
            std::lock_guard lock(script_->mutex_);
            script_->downloads_.push_back(r.version);
            if (!script_->download_answers_.empty()) {
                answer = std::move(script_->download_answers_.front().first);
                stream_ended = script_->download_answers_.front().second;
                script_->download_answers_.pop_front();
            }
        }
        if (stream_ended) on_finished();
        if (!answer) return std::unexpected(answer.error());
        return updater::PackageBytes(std::string(answer->begin(), answer->end()));
    }

    std::expected<void, std::string> install(const UpdateDescriptor& r, std::span<const std::uint8_t> package) override {
        std::lock_guard lock(script_->mutex_);
        script_->installs_.emplace_back(r.version, std::vector<std::uint8_t>(package.begin(), package.end()));
        return script_->install_;
    }

private:
    std::shared_ptr<ScriptedUpdates> script_;
};

void ScriptedUpdates::add_check(CheckAnswer answer) {
    std::lock_guard lock(mutex_);
    checks_.push_back(std::move(answer));
}

void ScriptedUpdates::add_download(DownloadAnswer answer, bool stream_ended) {
    std::lock_guard lock(mutex_);
    download_answers_.emplace_back(std::move(answer), stream_ended);
}

void ScriptedUpdates::set_install(std::expected<void, std::string> result) {
    std::lock_guard lock(mutex_);
    install_ = std::move(result);
}

std::shared_ptr<ScriptedUpdates> ScriptedUpdates::attach_to(App& app) {
    auto script = std::make_shared<ScriptedUpdates>();
    app.obtain_updater = [script]() -> std::expected<std::shared_ptr<UpdateService>, std::string> {
        return std::make_shared<ScriptedService>(script);
    };
    return script;
}

std::vector<std::string> ScriptedUpdates::downloads() const {
    std::lock_guard lock(mutex_);
    return downloads_;
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> ScriptedUpdates::installs() const {
    std::lock_guard lock(mutex_);
    return installs_;
}

}  // namespace tallymere::app::testing
