// What the smoothness test and the start-up probe learn about drawing here.
const canvas = document.createElement("canvas");
const gl = canvas.getContext("webgl");
if (!gl) return { webgl: false };
const ext = gl.getExtension("WEBGL_debug_renderer_info");
const out = {
  webgl: true,
  renderer: String(gl.getParameter(gl.RENDERER)),
  debugExt: ext !== null,
  unmasked: ext ? String(gl.getParameter(ext.UNMASKED_RENDERER_WEBGL)) : null,
  vendor: ext ? String(gl.getParameter(ext.UNMASKED_VENDOR_WEBGL)) : null,
  threads: navigator.hardwareConcurrency,
  deviceMemory: "deviceMemory" in navigator ? navigator.deviceMemory : "absent",
};
gl.getExtension("WEBGL_lose_context")?.loseContext();
return out;
