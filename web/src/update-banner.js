// The update banner. Not built yet: "update-ready" is not listened to.
export function init_update_banner() {}
