// Stands in for the page until its build is embedded: it shows the product,
// its version and the project list through the real bridge.
const root = document.getElementById('root');
const invoke = async (cmd, args = {}) => {
  const reply = JSON.parse(await window.webkit.messageHandlers.quorvane.postMessage(JSON.stringify({ cmd, args })));
  if (!reply.ok) throw reply.error;
  return reply.data;
};
window.__quorvaneEmit = () => {};
root.innerHTML = '<h1>Quorvane</h1><p id="status">正在加载项目…</p>';
invoke('list_projects')
  .then((list) => { document.getElementById('status').textContent = `共 ${list.length} 个项目`; })
  .catch((e) => { document.getElementById('status').textContent = String(e); });
