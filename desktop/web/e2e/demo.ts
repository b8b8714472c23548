// A believable workspace for screenshots and layout checks: a few Java and
// Node services, two groups, runs in several states and logs flowing.

import { config, group, lines, project, snapshot } from './fixtures';

export function demoSeed() {
  const gateway = project(1, 'api-gateway', { springBoot: true, autostart: true }, 'running');
  const orders = project(2, 'order-service', { springBoot: true, buildType: 'gradle' }, 'running');
  const billing = project(3, 'billing-worker', { buildType: 'jar' }, 'stopped');
  const web = project(
    4,
    'admin-web',
    {
      buildType: 'node',
      scripts: ['dev', 'build', 'lint', 'test', 'typecheck'],
      scriptCommands: { build: 'vite build', dev: 'vite', lint: 'eslint .', test: 'vitest run', typecheck: 'tsc --noEmit' },
      packageScripts: ['build'],
    },
    'running',
  );
  const legacy = project(5, 'legacy-reports', {}, 'startFailed');
  legacy.run = snapshot(legacy.id, 'startFailed', { exitCode: 1, errorMessage: '端口 8085 已被占用' });
  const projects = [gateway, orders, web, billing, legacy];
  const groups = [group(1, '交易链路', [gateway, orders, billing]), group(2, '前端', [web])];
  const springLog = (n: number, from = 1) =>
    lines(n, { from }).map((l, i) => ({
      ...l,
      level: i % 17 === 5 ? 'WARN' : i % 29 === 11 ? 'ERROR' : 'INFO',
      text:
        i % 17 === 5
          ? `o.s.b.a.jdbc.DataSourceHealthIndicator : 连接池等待超过 ${200 + i} ms`
          : i % 29 === 11
            ? `c.q.order.PaymentClient : request failed: java.net.SocketTimeoutException: Read timed out (seq ${l.seq})`
            : `c.q.gateway.RouteLocator : Mapped route [GET /api/v1/orders/${l.seq}] onto OrderHandler#list`,
    }));
  return {
    projects,
    groups,
    configs: {
      [gateway.id]: [config(gateway.id, 'c1', '本地开发', { isDefault: true, springProfile: 'dev' }), config(gateway.id, 'c2', '联调环境', { springProfile: 'test' })],
      [orders.id]: [config(orders.id, 'c3', '默认', { isDefault: true })],
      [web.id]: [config(web.id, 'c4', '开发服务器', { isDefault: true, script: 'dev' })],
    },
    profiles: { [gateway.id]: ['dev', 'test', 'prod'] },
    logs: {
      [gateway.id]: springLog(120),
      [orders.id]: springLog(80).map((l) => ({ ...l, text: l.text.replace('gateway.RouteLocator', 'order.OrderService') })),
      [web.id]: lines(30, { text: '  VITE v8.4.4  ready in 412 ms — http://localhost:5173/' }),
    },
    port: 5123,
  };
}
