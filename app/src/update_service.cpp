#include "tallymere/app/update_service.hpp"

namespace tallymere::app {
namespace {

class FeedUpdateService final : public UpdateService {
public:
    FeedUpdateService(updater::Updater updater, std::vector<std::string> program_args)
        : updater_(std::move(updater)), program_args_(std::move(program_args)) {}

    std::expected<std::optional<UpdateDescriptor>, std::string> check() override { return updater_.check(); }

    std::expected<updater::PackageBytes, std::string> download(const UpdateDescriptor& release,
                                                              const std::function<void()>& on_finished) override {
        return updater_.download(release, [](std::size_t) {}, on_finished);
    }

    std::expected<void, std::string> install(const UpdateDescriptor& release,
                                             std::span<const std::uint8_t> package) override {
        return updater_.install(release, package, program_args_);
    }

private:
    updater::Updater updater_;
    std::vector<std::string> program_args_;
};

}  // namespace

std::expected<std::shared_ptr<UpdateService>, std::string> feed_update_service(
    const UpdaterSettings& settings, std::vector<std::string> program_args) {
    updater::UpdaterConfig config;
    config.endpoints = settings.endpoints;
    config.pubkey = settings.pubkey;
    config.current_version = settings.version;
    auto made = updater::Updater::create(std::move(config));
    if (!made) return std::unexpected(made.error());
    return std::make_shared<FeedUpdateService>(std::move(*made), std::move(program_args));
}

}  // namespace tallymere::app
