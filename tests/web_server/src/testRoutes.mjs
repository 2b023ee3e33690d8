// The switches a test drives from outside, under "/test/". They answer on
// the main port and on the control port, which stays up while the main port
// is offline. Bodies are JSON; paths of faults are below "/v1/web/".
//
//   GET  page              a blank page of the server's origin
//   POST fault             {kind: "status"|"drop"|"reply", path_prefix, method?, status?,
//                           code?, body?, content_type?, times?, after_effect?, after_bytes?}:
//                           the next matching requests answer status {code}, lose their
//                           connection (once `after_bytes` of their body arrived, when
//                           given), or answer status with the body text given, before or
//                           after they take effect
//   POST clear-faults      every fault and snapshot switch off
//   POST offline           the main port stops listening (after this answer)
//   POST online            it listens again on the same port
//   POST snapshot-changed  {times?, any_page?}: snapshot pages after the first (or any
//                           page) answer 409 "snapshot_changed"
//   POST page-size         {entities?, search_hits?}
//   POST media-limits      {max_bytes?, quota_bytes?}: one upload's and all uploads' limit
//   POST setup-code        {code}: account creation needs it ("needs_code"); null drops it
//   POST config            {can_register?, mcp_enabled?}
//   POST devices           {label, last_seen?}: a paired computer in the devices list
//   POST proposals         {label, project_id, actions}: a client's proposal, answered
//                           with its id and checksum
//   POST proposals/<id>/change  {actions}: the client changed it (new checksum)
//   POST clock             {advance_seconds}: the assistant grants' clock moves forward
//   POST commit            {entities: {key: value or null}}: another device's commit
//   GET  library           the library as the sync server holds it {id, epoch, entities}
//   GET  sync              {address} of the sync server

import { bytesReply, codeReply, emptyReply, jsonReply, objectOf } from './replies.mjs';

// A page of the server's own origin, for tests that call the interface from a browser.
const kBlankPage = Buffer.from('<!doctype html><html><head><meta charset="utf-8"><title>Mivora test page</title></head><body></body></html>');

function positiveInteger(value, fallback) {
  if (value === undefined) return fallback;
  return Number.isInteger(value) && value > 0 ? value : null;
}

/** Answers { reply, afterReply? }: `afterReply` runs once the reply is written. */
export function testRoutes(app) {
  const { faults, settings, accounts, devices, access, mirror, media } = app;

  function commitValues(values) {
    const entries = Object.entries(objectOf(values) ?? {});
    return mirror.commit((library) => ({
      changes: entries.map(([key, after]) => ({ key, before: library.entities.get(key) ?? null, after })),
    }));
  }

  const routes = {
    'GET page': () => bytesReply(200, kBlankPage, 'text/html; charset=utf-8'),
    'POST fault': (body) => {
      const problem = faults.add(body);
      return problem === null ? emptyReply() : codeReply(400, problem);
    },
    'POST clear-faults': () => {
      faults.clear();
      return emptyReply();
    },
    'POST offline': () => ({ reply: emptyReply(), afterReply: () => app.goOffline() }),
    'POST online': async () => {
      await app.goOnline();
      return emptyReply();
    },
    'POST snapshot-changed': (body) => {
      const times = positiveInteger(body.times, 1);
      if (times === null) return codeReply(400, 'bad_times');
      faults.requestSnapshotChanges(times, body.any_page === true);
      return emptyReply();
    },
    'POST page-size': (body) => {
      const entities = positiveInteger(body.entities, settings.pageEntities);
      const searchHits = positiveInteger(body.search_hits, settings.searchPageSize);
      if (entities === null || searchHits === null) return codeReply(400, 'bad_size');
      settings.pageEntities = entities;
      settings.searchPageSize = searchHits;
      return emptyReply();
    },
    'POST media-limits': (body) => {
      const maxBytes = positiveInteger(body.max_bytes, media.limits.maxBytes);
      const quotaBytes = positiveInteger(body.quota_bytes, media.limits.quotaBytes);
      if (maxBytes === null || quotaBytes === null) return codeReply(400, 'bad_limit');
      media.limits.maxBytes = maxBytes;
      media.limits.quotaBytes = quotaBytes;
      return emptyReply();
    },
    'POST setup-code': (body) => {
      if (body.code !== null && (typeof body.code !== 'string' || body.code === '')) return codeReply(400, 'bad_code');
      accounts.setupCode = body.code;
      return emptyReply();
    },
    'POST config': (body) => {
      if (typeof body.can_register === 'boolean') accounts.canRegister = body.can_register;
      if (typeof body.mcp_enabled === 'boolean') settings.mcpEnabled = body.mcp_enabled;
      return emptyReply();
    },
    'POST devices': (body) => {
      if (typeof body.label !== 'string') return codeReply(400, 'bad_label');
      const lastSeen = typeof body.last_seen === 'string' ? body.last_seen : null;
      return jsonReply(200, { id: devices.add(body.label, { lastSeen }).id });
    },
    'POST proposals': (body) => {
      const seeded = access.seedProposal(body);
      return seeded.ok ? jsonReply(200, seeded.value) : codeReply(seeded.status, seeded.code);
    },
    'POST clock': (body) => {
      if (!Number.isInteger(body.advance_seconds) || body.advance_seconds < 0) return codeReply(400, 'bad_seconds');
      app.clock.offsetSeconds += body.advance_seconds;
      return emptyReply();
    },
    'POST commit': async (body) => {
      const committed = await commitValues(body.entities);
      return committed.ok ? jsonReply(200, { server_seq: mirror.seq }) : codeReply(503, committed.code);
    },
    'GET library': async () => {
      const answer = await app.client.testLibrary();
      return answer.ok ? jsonReply(200, answer.value) : codeReply(503, 'unavailable');
    },
    'GET sync': () => jsonReply(200, { address: app.client.address }),
  };

  return async function route(request) {
    const body = objectOf(request.json) ?? {};
    const change = /^proposals\/([^/]+)\/change$/.exec(request.path);
    if (request.method === 'POST' && change) {
      const changed = access.changeProposal(decodeURIComponent(change[1]), body.actions);
      return { reply: changed.ok ? jsonReply(200, changed.value) : codeReply(changed.status, changed.code) };
    }
    const handler = routes[`${request.method} ${request.path}`];
    if (handler === undefined) return { reply: codeReply(404, 'not_found') };
    const answer = await handler(body);
    return answer.reply === undefined ? { reply: answer } : answer;
  };
}
