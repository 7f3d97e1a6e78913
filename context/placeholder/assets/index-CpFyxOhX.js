// Stand-in for the page's script until the page build exists.
const ipc = window.__TALLYMERE_IPC__;
document.getElementById("status").textContent = ipc ? "Bridge ready." : "No bridge.";
if (ipc) {
  ipc.invoke("plugin:app|version", {}).then(
    (v) => { document.getElementById("version").textContent = "Version " + v; },
    () => {});
}
document.body.dataset.ready = "1";
export async function notices() {
  return (await import("./THIRD-PARTY-NOTICES-B3Gsaz8n.js")).default;
}
