'use strict';

// ---- Page API and constants --------------------------------------------------------------

const API = window.__VELMOR__;
const invoke = (cmd, args) => API.core.invoke(cmd, args);
// The reply with the number of events sent before the command ran.
const snapshot = (cmd, args) => API.core.snapshot(cmd, args);
const listen = (name, handler) => API.event.listen(name, handler);
const pickFolder = (options) => API.dialog.open(options);

const SITE_HOST = 'tobri.dev';
const SITE = 'https://' + SITE_HOST;

const $ = (id) => document.getElementById(id);

const STATUS_LABEL = {
  downloading: 'قيد التحميل',
  queued: 'في الانتظار',
  scheduled: 'مجدول',
  paused: 'متوقف',
  done: 'مكتمل',
  error: 'فشل',
};
const WAITING = ['queued', 'scheduled'];
// A status this page does not know is shown as "other" and counted under all only.
const statusOf = (it) => (Object.hasOwn(STATUS_LABEL, it.status) ? it.status : 'other');
const groupOf = (status) => (WAITING.includes(status) ? 'waiting' : status);

const CATS = {
  video: 'mp4 mkv avi mov webm flv wmv m4v ts 3gp mpg mpeg',
  audio: 'mp3 m4a aac wav flac ogg opus wma',
  archive: 'zip rar 7z tar gz bz2 xz tgz iso cab',
  program: 'exe msi apk dmg deb rpm appx msix bat',
  doc: 'pdf doc docx xls xlsx ppt pptx txt epub csv odt ods rtf md',
  image: 'jpg jpeg png gif webp svg bmp tif tiff heic avif ico psd',
};
const EXT_CAT = {};
for (const [cat, list] of Object.entries(CATS)) {
  for (const e of list.split(' ')) EXT_CAT[e] = cat;
}
const CAT_ICON = {};

const DAY_NAMES = ['السبت', 'الأحد', 'الإثنين', 'الثلاثاء', 'الأربعاء', 'الخميس', 'الجمعة'];
const DAY_INDEX = [6, 0, 1, 2, 3, 4, 5];

const LOCAL_ICONS = { mirvale: 'tobri/mirvale.webp', sorvik: 'tobri/sorvik.webp' };

const ERROR_SHOW_MS = 6000;
const NOTICE_SHOW_MS = 8000;
const CLIP_SHOW_MS = 30000;
const FIRST_UPDATE_CHECK_MS = 4000;
const UPDATE_EVERY_MS = 86400000;
const SPEED_SAMPLES = 150;

// ---- Page state ---------------------------------------------------------------------------

const items = new Map();
const rows = new Map();
let prefs = null;
let filter = 'all';
let cat = 'all';
let view = 'list';
let saveDir = '';
const speedHist = new Map();
let pendingDelete = null;
let ctxId = null;
let infoId = null;
let clipUrl = null;
let pendingUpdate = null;
let videoAsked = false;
let tobriLoaded = false;
let licensesLoaded = false;
let listReady = false;
// Event number up to which the list reply already holds the changes; null until it arrives.
let listSeq = null;
const earlyItems = [];
// Downloads the user removed: id to the event number up to which their events are stale.
const removed = new Map();

// ---- Formatting ---------------------------------------------------------------------------

const UNITS = ['بايت', 'ك.ب', 'م.ب', 'غ.ب', 'ت.ب'];

function human(n) {
  if (n === null || n === undefined) return '؟';
  let value = Number(n);
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  const text = unit === 0 ? String(Math.round(value)) : value.toFixed(value < 10 ? 2 : 1);
  return text + ' ' + UNITS[unit];
}

function duration(seconds) {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds < 0) return '';
  const total = Math.floor(seconds + 0.5);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  if (h > 0) return `${h} س ${m} د`;
  if (m > 0) return `${m} د ${s} ث`;
  return `${s} ث`;
}

function clock(ms) {
  const total = Math.round(ms / 1000);
  const m = Math.floor(total / 60);
  const s = total % 60;
  return `${m}:${String(s).padStart(2, '0')}`;
}

// Bidirectional controls inside a name would reorder what the user reads (a name ending in
// "exe" shown as ".pdf"): they are shown as the replacement character instead.
const BIDI_CONTROL_SET = '\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069';
const BIDI_CONTROLS = new RegExp(`[${BIDI_CONTROL_SET}]`, 'g');
const visible = (text) => String(text).replace(BIDI_CONTROLS, '\ufffd');

function rawLinkName(link) {
  try {
    const segment = new URL(link).pathname.split('/').pop();
    return decodeURIComponent(segment) || link;
  } catch {
    return link;
  }
}

// The last path segment of a link, percent-decoded; the link itself when there is none.
const linkName = (link) => visible(rawLinkName(link));

function fileName(it) {
  if (it.output) return visible(String(it.output).split(/[\\/]/).pop());
  if (it.title) return visible(it.title + '.mp4');
  return linkName(it.url);
}

function ext(name) {
  const m = /\.([A-Za-z0-9]{1,5})$/.exec(name);
  return m ? m[1].toUpperCase() : 'FILE';
}

const isStream = (it) => it.kind === 'hls' || it.kind === 'dash';

function category(it) {
  if (isStream(it)) return 'video';
  return EXT_CAT[ext(fileName(it)).toLowerCase()] || 'other';
}

function isVideoUrl(link) {
  try {
    const path = new URL(link).pathname.toLowerCase();
    return path.endsWith('.m3u8') || path.endsWith('.mpd');
  } catch {
    return false;
  }
}

const errorText = (e) => (typeof e === 'string' ? e : (e && e.message) || String(e));
const piecesTotal = (it) => (Array.isArray(it.pieces) && it.pieces[1] > 0 ? it.pieces[1] : 0);
const known = (n) => n !== null && n !== undefined;

function share(done, total) {
  return total > 0 ? ` (${((done / total) * 100).toFixed(1)}%)` : ' (0.0%)';
}

function fmtTime(seconds) {
  if (!seconds) return '—';
  // Latin digits, as in every size, speed and count of the page.
  return new Date(seconds * 1000).toLocaleString('ar', {
    dateStyle: 'medium',
    timeStyle: 'short',
    numberingSystem: 'latn',
  });
}

// Links and paths inside a text: a link runs to the next space or bracket; a path runs on
// over spaces until Arabic text, a bracket, a quote or ": " follows.
const LTR_RUN = /[a-z][a-z0-9+.-]*:\/\/[^\s()«»"]*|(?<![^\s(«"])~?\/(?:[^\s()«»":]|\s(?![\s\u0600-\u06ff]))*/gi;
const RTL_LETTER = /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufeff]/;
const LRI = '\u2066';
const FSI = '\u2068';
const PDI = '\u2069';

function ltrRun(...content) {
  const run = document.createElement('bdi');
  run.dir = 'ltr';
  run.append(...content);
  return run;
}

function ownRun(text, dir = 'auto') {
  const run = document.createElement('span');
  run.dir = dir;
  run.textContent = text;
  return run;
}

// The names of a path or link with the separators between them, each name that holds
// right-to-left letters marked, so that the slashes stay between the names they separate.
const pathParts = (path, mark) =>
  path
    .split(/([\\/]+)/)
    .filter((part) => part !== '')
    .map((part) => (RTL_LETTER.test(part) ? mark(part) : part));

// A path or link as one left-to-right run in which each name keeps its own direction.
const pathRun = (path) => ltrRun(...pathParts(path, (name) => ownRun(name)));

// The same for a text attribute, with isolating characters.
const pathText = (path) => LRI + pathParts(path, (name) => FSI + name + PDI).join('') + PDI;

// The direction of a text by its first letter; '' when it has none.
function letterDir(text) {
  const letter = /\p{L}/u.exec(text);
  if (!letter) return '';
  return RTL_LETTER.test(letter[0]) ? 'rtl' : 'ltr';
}

// One part of a message: its links and paths as left-to-right runs, the rest in the
// direction of its own first letter. Known paths come as [path] entries.
function messagePart(pieces) {
  const content = [];
  let words = '';
  for (const piece of pieces) {
    if (Array.isArray(piece)) {
      content.push(pathRun(piece[0]));
      continue;
    }
    let last = 0;
    for (const m of piece.matchAll(LTR_RUN)) {
      const run = m[0].replace(/[\s.,،؛]+$/, '');
      if (!run) continue;
      content.push(piece.slice(last, m.index), pathRun(run));
      words += piece.slice(last, m.index);
      last = m.index + run.length;
    }
    content.push(piece.slice(last));
    words += piece.slice(last);
  }
  const shown = content.filter((x) => x !== '');
  const dir = letterDir(words);
  if (!dir) return shown;
  const part = ownRun('', dir);
  part.append(...shown);
  return [part];
}

// A path the program isolated (LRI ... PDI) with no other control inside it.
const ISOLATED_PATH = new RegExp(`${LRI}([^${BIDI_CONTROL_SET}]+)${PDI}`);

// A text as its pieces and its known paths, each path as a [path] entry; outside controls
// in the rest are made visible.
const knownPaths = (text, folder) =>
  text.split(ISOLATED_PATH).flatMap((piece, i) => (i % 2 ? [[piece]] : splitAt(visible(piece), folder)));

const PATH_TAIL = /[^\s()«»":]*/y;

// A text cut where a folder stands, as a [path] entry together with a file named inside it;
// the folder's name inside another path or name is no match.
function splitAt(text, folder) {
  if (!folder) return [text];
  const pieces = [];
  let last = 0;
  for (let at = text.indexOf(folder); at >= 0; at = text.indexOf(folder, at + 1)) {
    if (at < last || (at > 0 && !/[\s(«"]/.test(text[at - 1]))) continue;
    PATH_TAIL.lastIndex = at + folder.length;
    const tail = PATH_TAIL.exec(text)[0].replace(/[.,،؛]+$/, '');
    const inside = /[\\/]$/.test(folder) || /^[\\/]/.test(tail);
    if (tail && !inside) continue;
    pieces.push(text.slice(last, at), [text.slice(at, at + folder.length + tail.length)]);
    last = at + folder.length + tail.length;
  }
  pieces.push(text.slice(last));
  return pieces.filter((piece) => piece !== '');
}

// Writes a message into an element. A message is a chain of parts joined by ": " (the
// context of a failure, then its cause, maybe a lower layer's English text): each part keeps
// its own direction. Known paths are kept whole: those the program isolated where it put them
// into the text, and a folder that the page itself gave the command; other links and paths
// are found by their shape. An element marked data-auto-dir takes the direction of the text's
// first letter, as dir="auto" would if the parts did not carry their own.
function showText(el, text, folder = '') {
  const raw = text == null ? '' : String(text);
  const key = raw + '\0' + folder;
  if (el.shownText === key) return;
  el.shownText = key;
  if ('autoDir' in el.dataset) el.dir = letterDir(raw) || 'auto';
  const parts = [[]];
  for (const piece of knownPaths(raw, visible(folder || ''))) {
    if (Array.isArray(piece)) {
      parts[parts.length - 1].push(piece);
      continue;
    }
    piece.split(': ').forEach((words, i) => {
      if (i > 0) parts.push([]);
      parts[parts.length - 1].push(words);
    });
  }
  el.replaceChildren(...parts.flatMap((part, i) => [...(i > 0 ? [': '] : []), ...messagePart(part)]));
}

// A path or link shown on its own.
function showPath(el, path) {
  const key = '\0' + path;
  if (el.shownText === key) return;
  el.shownText = key;
  el.replaceChildren(pathRun(visible(path)));
}

// Changes an element's text or attribute only when it differs, so that an unchanged row
// costs no layout.
function setText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}

function setClass(el, cls) {
  if (el.className !== cls) el.className = cls;
}

function setHidden(el, hidden) {
  if (el.hidden !== hidden) el.hidden = hidden;
}

function cssVar(name) {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

function useIcon(svg, href) {
  const use = svg.querySelector('use');
  if (use.getAttribute('href') !== href) use.setAttribute('href', href);
}

// ---- Commands with the error banner -------------------------------------------------------

// Sends a command; an error goes to the banner, with the folder given to the command kept
// whole where the error names it.
function run(cmd, args, folder = '') {
  return invoke(cmd, args).catch((e) => {
    showError(e, folder);
    throw e;
  });
}

function quietly(promise) {
  promise.catch(() => {});
}

function openLink(url) {
  quietly(run('open_link', { url }));
}

// ---- Banners ------------------------------------------------------------------------------

let errTimer = null;
let noticeTimer = null;
let countTimer = null;
let clipTimer = null;

function showError(e, folder = '') {
  const banner = $('errBanner');
  showText($('errText'), errorText(e), folder);
  banner.hidden = false;
  clearTimeout(errTimer);
  errTimer = setTimeout(() => (banner.hidden = true), ERROR_SHOW_MS);
}

function showNotice(text, warn = false, sticky = false) {
  const banner = $('notice');
  showText($('noticeText'), text);
  banner.classList.toggle('warn', warn);
  banner.hidden = false;
  clearTimeout(noticeTimer);
  noticeTimer = sticky ? null : setTimeout(() => (banner.hidden = true), NOTICE_SHOW_MS);
}

function stopCountdown() {
  clearInterval(countTimer);
  countTimer = null;
}

function startCountdown(payload) {
  const label = payload.action === 'shutdown' ? 'إطفاء الجهاز' : 'سكون الجهاز';
  $('cancelAfter').hidden = false;
  stopCountdown();
  let left = payload.seconds;
  const tick = () => {
    showNotice(`انتهت تحميلات الجدولة. ${label} بعد ${left} ثانية`, true, true);
    if (left <= 0) {
      stopCountdown();
      $('cancelAfter').hidden = true;
    } else {
      left -= 1;
    }
  };
  countTimer = setInterval(tick, 1000);
  tick();
}

function cancelAfter() {
  invoke('cancel_after')
    .catch(() => {})
    .then(() => {
      stopCountdown();
      $('cancelAfter').hidden = true;
      showNotice('أُلغي ما بعد الانتهاء');
    });
}

// A save of the list failed ({file, error}), or one works again (null). The warning is
// shown once while saves fail, and stays until one works or another notice takes its place;
// its path and cause read left to right.
let saveWarning = null;

function onSaveError(failure) {
  const text = $('noticeText');
  if (!failure) {
    if (saveWarning !== null && text.shownText === saveWarning) $('notice').hidden = true;
    saveWarning = null;
    return;
  }
  if (saveWarning !== null) return;
  const file = visible(failure.file);
  const error = visible(failure.error);
  showNotice(`تعذّر حفظ قائمة التحميلات في ${file}: ${error}`, true, true);
  text.replaceChildren('تعذّر حفظ قائمة التحميلات في ', pathRun(file), ': ', ltrRun(error));
  saveWarning = text.shownText;
}

function onClip(link) {
  for (const it of items.values()) {
    if (it.url === link && it.status !== 'error') return;
  }
  clipUrl = link;
  $('clipName').textContent = linkName(link);
  $('clipName').title = visible(link);
  $('clipBanner').hidden = false;
  clearTimeout(clipTimer);
  clipTimer = setTimeout(() => ($('clipBanner').hidden = true), CLIP_SHOW_MS);
}

function clipGo() {
  $('clipBanner').hidden = true;
  clearTimeout(clipTimer);
  if (!clipUrl) return;
  const url = clipUrl;
  const p = prefs || {};
  run('add', { url, dir: p.dir, connections: Number(p.connections), when: 'now' }, p.dir)
    .then(() => {
      if (isVideoUrl(url)) askVideo();
    })
    .catch(() => {});
}

function setDir(dir) {
  saveDir = dir;
  showPath($('dirLabel'), dir);
  $('dirBtn').title = 'مجلد الحفظ: ' + pathText(visible(dir));
}

// ---- Updates ------------------------------------------------------------------------------

function checkUpdate(manual) {
  return invoke('check_update').then(
    (info) => {
      const version = visible(info.version);
      const current = visible(info.current);
      if (info.available) {
        $('updState').textContent = `التحديثات: الإصدار ${version} متاح`;
        pendingUpdate = info;
        $('updText').textContent = `تحديث جديد: Velmor ${version} (لديك ${current})`;
        $('updGo').disabled = false;
        $('updBanner').hidden = false;
      } else {
        $('updState').textContent = `التحديثات: لديك أحدث إصدار (${current})`;
        if (manual) showNotice('لديك أحدث إصدار ✓');
      }
    },
    (e) => {
      $('updState').textContent = 'التحديثات: تعذّر الفحص';
      if (manual) showError(e);
    },
  );
}

function installUpdate() {
  $('updGo').disabled = true;
  $('updText').textContent = 'يبدأ التحديث… التحميلات الجارية تُحفظ وتُستأنف بعده';
  invoke('install_update').catch((e) => {
    showError(e);
    $('updText').replaceChildren('تعذّر التحديث. حاول لاحقًا، أو نزّله من ', ltrRun(`${SITE_HOST}/velmor`));
    $('updGo').disabled = false;
  });
}

function onUpdateProgress(p) {
  if (p.stage === 'install') {
    $('updText').textContent = 'يثبّت التحديث، وسيُعاد تشغيل البرنامج…';
    return;
  }
  let text = 'يُنزّل التحديث ' + human(p.done);
  if (p.total) text += ' من ' + human(p.total);
  $('updText').textContent = text;
}

// ---- Add form -----------------------------------------------------------------------------

function selectCategory(key) {
  for (const b of document.querySelectorAll('#cats .cat')) {
    b.classList.toggle('on', b.dataset.cat === key);
  }
  view = 'list';
  cat = key;
  render();
}

function selectTab(key) {
  for (const t of document.querySelectorAll('#tabs .tab')) {
    t.classList.toggle('on', t.dataset.f === key);
  }
  filter = key;
  render();
}

function submitAdd(event) {
  event.preventDefault();
  const field = $('url');
  const url = field.value.trim();
  if (!url) return;
  const when = $('when').value;
  $('addBtn').disabled = true;
  const dir = saveDir;
  invoke('add', { url, dir, connections: Number($('conns').value), when })
    .then(
      () => {
        if (isVideoUrl(url)) askVideo();
        const schedule = prefs && prefs.schedule;
        if (when === 'schedule' && !(schedule && schedule.enabled)) {
          showNotice('أُضيف «مجدولًا»، لكن الجدولة غير مفعّلة. فعّلها من زر الجدولة', true);
        }
        field.value = '';
        if (view === 'tobri' || cat !== 'all') selectCategory('all');
        if (filter !== 'all' && filter !== 'downloading') selectTab('all');
      },
      (e) => showError(e, dir),
    )
    .finally(() => ($('addBtn').disabled = false));
}

function chooseSaveDir() {
  pickFolder({ directory: true, defaultPath: saveDir, title: 'اختر مجلد الحفظ' }).then(
    (dir) => {
      if (dir) setDir(dir);
    },
    () => {},
  );
}

// Selects `value` in `select`, appending it as one more option when it is not offered.
function selectValue(select, value, label) {
  const text = String(value);
  if (![...select.options].some((o) => o.value === text)) {
    select.add(new Option(label(value), text));
  }
  select.value = text;
}

const limitLabel = (v) => human(v) + '/ث';
const countLabel = (v) => String(v);
const maxLabel = (v) => v + ' معًا';

// ---- Download list ------------------------------------------------------------------------

function rowFor(id) {
  let row = rows.get(id);
  if (row) return row;
  row = $('rowTpl').content.firstElementChild.cloneNode(true);
  row.dataset.id = id;
  const current = () => items.get(id);
  row.querySelector('.toggle').addEventListener('click', () => {
    const it = current();
    if (!it) return;
    if (it.status === 'downloading') quietly(run('pause', { id }));
    else if (WAITING.includes(it.status)) quietly(run('start_now', { id }));
    else quietly(run('resume', { id }));
  });
  row.querySelector('.openf').addEventListener('click', () => quietly(run('open_file', { id })));
  row.querySelector('.folder').addEventListener('click', () => quietly(run('show_in_folder', { id })));
  row.querySelector('.del').addEventListener('click', () => askDelete(id));
  row.addEventListener('dblclick', (e) => {
    if (e.target.closest('button')) return;
    const it = current();
    if (!it) return;
    if (it.status === 'done') quietly(run('open_file', { id }));
    else openInfo(id);
  });
  row.addEventListener('contextmenu', (e) => openCtx(e, id));
  rows.set(id, row);
  return row;
}

function paintTile(tile, it) {
  const c = category(it);
  setClass(tile, 'icon cat-' + c);
  useIcon(tile.querySelector('svg'), CAT_ICON[c]);
  setText(tile.querySelector('.ext'), isStream(it) ? it.kind.toUpperCase() : ext(fileName(it)));
}

function setWidth(el, percent) {
  const width = percent + '%';
  if (el.style.width !== width) el.style.width = width;
}

// The blocks of the downloaded pieces, from the bar's start edge; the bar's block elements
// are reused.
function paintSegments(bar, it, downloading) {
  const blocks = (it.segments || []).filter(([start, pos]) => pos > start);
  const shown = [...bar.querySelectorAll('.seg')];
  for (const extra of shown.splice(blocks.length)) extra.remove();
  blocks.forEach(([start, pos, end], i) => {
    let seg = shown[i];
    if (!seg) {
      seg = document.createElement('div');
      bar.appendChild(seg);
    }
    setClass(seg, downloading && pos < end ? 'seg live' : 'seg');
    const at = (start / it.total) * 100 + '%';
    if (seg.style.insetInlineStart !== at) seg.style.insetInlineStart = at;
    setWidth(seg, ((pos - start) / it.total) * 100);
  });
}

function paintBar(row, it) {
  const bar = row.querySelector('.bar');
  const fill = bar.querySelector('.fill');
  const pt = piecesTotal(it);
  const downloading = it.status === 'downloading';
  const indet = downloading && !known(it.total) && !pt;
  if (bar.classList.contains('indet') !== indet) bar.classList.toggle('indet', indet);
  let width = 0;
  const drawn = known(it.total) && it.total > 0 && it.segments && it.segments.length && it.status !== 'done';
  paintSegments(bar, drawn && !(isStream(it) && it.status !== 'done') ? it : { segments: [] }, downloading);
  if (isStream(it) && it.status !== 'done') {
    width = pt ? (it.pieces[0] / pt) * 100 : 0;
  } else if (drawn) {
    width = 0;
  } else if (it.status === 'done') {
    width = 100;
  } else if (known(it.total) && it.total > 0) {
    width = (it.done / it.total) * 100;
  }
  setWidth(fill, Math.min(100, width));
}

function sizeText(it) {
  if (it.status === 'done') return human(known(it.total) ? it.total : it.done);
  const pt = piecesTotal(it);
  if (isStream(it) && pt) {
    const [a, b] = it.pieces;
    if (it.kind === 'hls') return `مقطع ${a} من ${b} · ${human(it.done)}`;
    return `${clock(a)} من ${clock(b)} · ${human(it.done)}`;
  }
  let text = human(it.done) + ' من ' + human(it.total);
  if (known(it.total)) text += share(it.done, it.total);
  return text;
}

function etaText(it) {
  if (it.status !== 'downloading' || !(it.speed > 0)) return '';
  let expected = known(it.total) ? it.total : null;
  if (expected === null && isStream(it) && piecesTotal(it) && it.pieces[0] > 0) {
    expected = (it.done * it.pieces[1]) / it.pieces[0];
  }
  if (expected === null) return '';
  return 'متبقٍّ ' + duration((expected - it.done) / it.speed);
}

function connText(it) {
  switch (it.status) {
    case 'downloading':
      return it.active > 0 ? `${it.active} اتصال` : 'يتصل…';
    case 'queued':
      return 'ينتظر دوره';
    case 'scheduled':
      return 'يبدأ في موعد الجدولة';
    case 'paused':
      return it.output ? 'قابل للاستئناف' : '';
    default:
      return '';
  }
}

function paintToggle(row, it) {
  const toggle = row.querySelector('.toggle');
  setHidden(toggle, it.status === 'done');
  const icon =
    it.status === 'downloading' ? '#i-pause' : it.status === 'error' ? '#i-retry' : '#i-play';
  useIcon(toggle.querySelector('svg'), icon);
  const title =
    it.status === 'downloading'
      ? 'إيقاف مؤقت'
      : WAITING.includes(it.status)
        ? 'ابدأ الآن'
        : it.status === 'error'
          ? 'إعادة المحاولة'
          : 'استئناف';
  if (toggle.title !== title) toggle.title = title;
  setHidden(row.querySelector('.openf'), it.status !== 'done');
}

const statusLabel = (it) => STATUS_LABEL[statusOf(it)] || 'أخرى';

function paint(it) {
  const row = rowFor(it.id);
  const status = statusOf(it);
  setClass(row, 'item ' + status);
  paintTile(row.querySelector('.icon'), it);
  const name = row.querySelector('.name');
  setText(name, fileName(it));
  const tip = visible(it.url);
  if (name.title !== tip) name.title = tip;
  const chip = row.querySelector('.chip');
  setClass(chip, 'chip ' + status);
  setText(chip, statusLabel(it) + (it.source === 'browser' ? ' · من المتصفح' : ''));
  paintBar(row, it);
  setText(row.querySelector('.size'), sizeText(it));
  setText(row.querySelector('.speed'), it.status === 'downloading' && it.speed > 0 ? human(it.speed) + '/ث' : '');
  setText(row.querySelector('.eta'), etaText(it));
  setText(row.querySelector('.conn'), connText(it));
  showText(row.querySelector('.err'), it.status === 'error' ? it.error || '' : '');
  paintToggle(row, it);
}

function updateTotals(count, speed) {
  const totals = $('totals');
  const limit = prefs && prefs.speed_limit;
  const key = `${count} ${speed} ${limit}`;
  if (totals.shownTotals === key) return;
  totals.shownTotals = key;
  if (count === 0) {
    totals.textContent = 'لا تحميلات نشطة';
    return;
  }
  const b = document.createElement('b');
  b.textContent = human(speed) + '/ث';
  totals.replaceChildren(`${count} قيد التحميل · `, b, limit ? ' من ' + human(limit) + '/ث' : '');
}

function runningTotals() {
  let count = 0;
  let speed = 0;
  for (const it of items.values()) {
    if (it.status !== 'downloading') continue;
    count++;
    speed += it.speed || 0;
  }
  return [count, speed];
}

function render() {
  const tobri = view === 'tobri';
  $('tobriView').hidden = !tobri;
  $('list').hidden = tobri;
  $('tabs').hidden = tobri;
  if (tobri) {
    $('empty').hidden = true;
    loadTobri();
    return;
  }
  const sorted = [...items.values()].sort((a, b) => b.id - a.id);
  const catCount = { all: 0, video: 0, audio: 0, archive: 0, program: 0, doc: 0, image: 0, other: 0 };
  const tabCount = { all: 0, downloading: 0, waiting: 0, paused: 0, done: 0, error: 0 };
  const shown = [];
  for (const it of sorted) {
    const group = groupOf(statusOf(it));
    const c = category(it);
    catCount.all++;
    catCount[c]++;
    if (cat !== 'all' && cat !== c) continue;
    tabCount.all++;
    if (Object.hasOwn(tabCount, group)) tabCount[group]++;
    if (filter === 'all' || filter === group) shown.push(rowFor(it.id));
  }
  const list = $('list');
  const same = list.children.length === shown.length && shown.every((row, i) => list.children[i] === row);
  if (!same) list.replaceChildren(...shown);
  for (const [k, n] of Object.entries(tabCount)) setText($('c-' + k), String(n));
  for (const [k, n] of Object.entries(catCount)) setText($('k-' + k), String(n));
  const emptyText = $('emptyText');
  const anything = items.size > 0;
  if (emptyText.shownAny !== anything) {
    emptyText.shownAny = anything;
    emptyText.textContent = '';
    if (anything) emptyText.textContent = 'لا تحميلات هنا.';
    else emptyText.append('لا توجد تحميلات بعد.', document.createElement('br'), 'الصق رابطًا في الأعلى واضغط «تحميل».');
  }
  setHidden($('empty'), shown.length > 0);
  updateTotals(...runningTotals());
}

function saveLimits() {
  const maxActive = Number($('maxActive').value);
  const speedLimit = Number($('limit').value);
  invoke('set_limits', { maxActive, speedLimit })
    .catch((e) => showError(e))
    .then(() => {
      if (prefs) {
        prefs.max_active = maxActive;
        prefs.speed_limit = speedLimit;
      }
      render();
    });
}

// ---- Context menu -------------------------------------------------------------------------

const CTX_SHOWN = {
  open: ['done'],
  pause: ['downloading', 'queued', 'scheduled'],
  resume: ['paused', 'error'],
  now: ['queued', 'scheduled', 'paused'],
};

function openCtx(event, id) {
  event.preventDefault();
  const it = items.get(id);
  if (!it) return;
  ctxId = id;
  const menu = $('ctx');
  for (const b of menu.querySelectorAll('button')) {
    const only = CTX_SHOWN[b.dataset.a];
    b.hidden = only ? !only.includes(it.status) : false;
  }
  menu.hidden = false;
  const w = menu.offsetWidth;
  const h = menu.offsetHeight;
  menu.style.left = Math.max(4, Math.min(event.clientX - w, window.innerWidth - w - 4)) + 'px';
  menu.style.top = Math.max(4, Math.min(event.clientY, window.innerHeight - h - 4)) + 'px';
  const first = [...menu.querySelectorAll('button')].find((b) => !b.hidden);
  if (first) first.focus();
}

function closeCtx() {
  $('ctx').hidden = true;
  ctxId = null;
}

function copyLink(url) {
  Promise.resolve()
    .then(() => navigator.clipboard.writeText(url))
    .then(
      () => showNotice('نُسخ الرابط'),
      () => showError('تعذّر النسخ إلى الحافظة'),
    );
}

function ctxAction(action) {
  const id = ctxId;
  closeCtx();
  const it = items.get(id);
  if (!it) return;
  const simple = {
    open: 'open_file',
    folder: 'show_in_folder',
    pause: 'pause',
    resume: 'resume',
    now: 'start_now',
    again: 'redownload',
  };
  if (simple[action]) quietly(run(simple[action], { id }));
  else if (action === 'info') openInfo(id);
  else if (action === 'copy') copyLink(it.url);
  else if (action === 'del') askDelete(id);
}

// ---- Dialogs ------------------------------------------------------------------------------

function openModal(dialog) {
  dialog.returnValue = '';
  dialog.showModal();
}

function askDelete(id) {
  const it = items.get(id);
  if (!it) return;
  pendingDelete = id;
  $('delName').textContent = fileName(it);
  $('delFile').checked = false;
  $('delFileRow').hidden = it.status !== 'done';
  openModal($('delDlg'));
}

function onDeleteClosed() {
  const id = pendingDelete;
  pendingDelete = null;
  if ($('delDlg').returnValue !== 'ok' || id === null) return;
  // Events already on their way would bring the row back: until the reply tells up to which
  // event they are stale, every event of this id is.
  removed.set(id, Infinity);
  snapshot('remove', { id, deleteFile: $('delFile').checked }).then(
    (reply) => {
      if (removed.get(id) === Infinity) removed.set(id, reply.seq);
    },
    (e) => {
      removed.delete(id);
      showError(e);
    },
  );
  items.delete(id);
  pending.ids.delete(id);
  const row = rows.get(id);
  if (row) row.remove();
  rows.delete(id);
  render();
}

function paintSchedButton() {
  const s = prefs && prefs.schedule;
  const on = !!(s && s.enabled);
  // The times read left to right, start first, as in the dialog.
  if (on) $('schedLabel').replaceChildren('الجدولة ', ltrRun(s.start + (s.stop ? '–' + s.stop : '')));
  else $('schedLabel').textContent = 'الجدولة';
  $('schedBtn').classList.toggle('on', on);
}

function buildDayChips() {
  const box = $('sDays');
  DAY_NAMES.forEach((name, i) => {
    const label = document.createElement('label');
    label.className = 'day';
    const box2 = document.createElement('input');
    box2.type = 'checkbox';
    box2.dataset.day = DAY_INDEX[i];
    label.append(box2, name);
    box.append(label);
  });
}

function dayBoxes() {
  return [...$('sDays').querySelectorAll('input')];
}

function openSchedule() {
  const s = (prefs && prefs.schedule) || {};
  $('sEnabled').checked = !!s.enabled;
  $('sStart').value = s.start || '';
  $('sHasStop').checked = !!s.stop;
  $('sStop').value = s.stop || '06:00';
  $('sStop').disabled = !s.stop;
  $('sAfter').value = s.after || 'none';
  const days = s.days || [];
  for (const b of dayBoxes()) b.checked = !!days[Number(b.dataset.day)];
  openModal($('schedDlg'));
}

function onScheduleClosed() {
  const result = $('schedDlg').returnValue;
  if (result === 'run') {
    quietly(run('run_schedule_now'));
    return;
  }
  if (result !== 'save') return;
  const days = [false, false, false, false, false, false, false];
  for (const b of dayBoxes()) days[Number(b.dataset.day)] = b.checked;
  const schedule = {
    enabled: $('sEnabled').checked,
    start: $('sStart').value,
    stop: $('sHasStop').checked ? $('sStop').value : null,
    days,
    after: $('sAfter').value,
  };
  run('set_schedule', { schedule }).then(
    () => {
      prefs.schedule = schedule;
      paintSchedButton();
      showNotice(schedule.enabled ? `حُفظت الجدولة: تبدأ ${schedule.start}` : 'الجدولة معطّلة');
    },
    () => {},
  );
}

const VIEW_OPTS = [
  ['optNotify', 'notify', 'notify'],
  ['optSound', 'sound', 'sound'],
  ['optClip', 'clipWatch', 'clip_watch'],
  ['optTray', 'closeToTray', 'close_to_tray'],
  ['showTobri', 'showTobri', 'show_tobri'],
];

function showSettingsTab(key) {
  for (const t of document.querySelectorAll('#stabs .stab')) t.classList.toggle('on', t.dataset.s === key);
  for (const s of document.querySelectorAll('#setDlg .ssec')) s.hidden = s.dataset.s !== key;
}

function openSettings() {
  showPath($('sDirLabel'), prefs.dir || '');
  selectValue($('sConns'), prefs.connections, countLabel);
  for (const [boxId, , key] of VIEW_OPTS) $(boxId).checked = !!prefs[key];
  applyTheme();
  openModal($('setDlg'));
}

function saveDefaults(dir, connections) {
  run('set_defaults', { dir, connections }, dir.trim()).then(
    () => {
      prefs.dir = dir;
      prefs.connections = connections;
      showPath($('sDirLabel'), dir);
      setDir(dir);
      selectValue($('conns'), connections, countLabel);
    },
    () => {
      selectValue($('sConns'), prefs.connections, countLabel);
    },
  );
}

function chooseDefaultDir() {
  pickFolder({ directory: true, defaultPath: prefs.dir, title: 'مجلد الحفظ الافتراضي' }).then(
    (dir) => {
      if (dir) saveDefaults(dir, Number(prefs.connections));
    },
    () => {},
  );
}

function setTheme(theme) {
  prefs.theme = theme;
  applyTheme();
  quietly(run('set_view_prefs', { theme }));
}

function onViewOption(boxId, argKey, prefKey) {
  const on = $(boxId).checked;
  prefs[prefKey] = on;
  const sent = run('set_view_prefs', { [argKey]: on });
  if (prefKey === 'sound' && on) chime();
  if (prefKey === 'show_tobri') sent.then(applyTobriVisibility, () => {});
  else quietly(sent);
}

function onWelcomeClosed() {
  if (prefs) prefs.welcomed = true;
  quietly(invoke('set_view_prefs', { welcomed: true }));
  if ($('welcomeDlg').returnValue === 'games' && prefs && prefs.show_tobri) openTobri();
  $('url').focus();
}

// ---- Themes and the chime -----------------------------------------------------------------

function applyTheme() {
  const theme = (prefs && prefs.theme) || 'system';
  if (theme === 'system') delete document.documentElement.dataset.theme;
  else document.documentElement.dataset.theme = theme;
  for (const b of document.querySelectorAll('#sTheme button')) {
    b.classList.toggle('on', b.dataset.theme === theme);
  }
}

let audioCtx = null;

function chime() {
  try {
    audioCtx = audioCtx || new AudioContext();
    const t0 = audioCtx.currentTime;
    for (const [freq, offset] of [
      [784, 0],
      [1175, 0.12],
    ]) {
      const start = t0 + offset;
      const osc = audioCtx.createOscillator();
      const gain = audioCtx.createGain();
      osc.type = 'sine';
      osc.frequency.value = freq;
      gain.gain.setValueAtTime(0, start);
      gain.gain.linearRampToValueAtTime(0.18, start + 0.02);
      gain.gain.exponentialRampToValueAtTime(0.0001, start + 0.6);
      osc.connect(gain).connect(audioCtx.destination);
      osc.start(start);
      osc.stop(start + 0.65);
    }
  } catch {
    // No audio device or audio refused: the chime is only a courtesy.
  }
}

// ---- Maker's apps view --------------------------------------------------------------------

function openTobri() {
  for (const b of document.querySelectorAll('#cats .cat')) b.classList.toggle('on', b.id === 'tobriTab');
  view = 'tobri';
  render();
}

function applyTobriVisibility() {
  const show = !!(prefs && prefs.show_tobri);
  $('tobriTab').hidden = !show;
  if (!show && view === 'tobri') selectCategory('all');
}

function initialIcon(name) {
  const tile = document.createElement('div');
  tile.className = 'kicon letter';
  const trimmed = (name || '').trim();
  tile.textContent = trimmed ? [...trimmed][0] : '؟';
  return tile;
}

function cardIcon(entry) {
  const src = LOCAL_ICONS[entry.id] || entry.icon;
  if (!src) return initialIcon(entry.name_ar);
  const img = document.createElement('img');
  img.className = 'kicon';
  img.alt = '';
  img.addEventListener('error', () => img.replaceWith(initialIcon(entry.name_ar)));
  img.src = src;
  return img;
}

function feedCard(entry) {
  const card = document.createElement('div');
  card.className = 'kcard';
  const body = document.createElement('div');
  body.className = 'kbody';
  const title = document.createElement('h4');
  title.textContent = entry.name_ar || '';
  const about = document.createElement('p');
  about.textContent = entry.about_ar || '';
  const badge = document.createElement('span');
  badge.className = entry.store ? 'kbadge' : 'kbadge soon';
  badge.textContent = entry.badge_ar || '';
  badge.hidden = !entry.badge_ar;
  const acts = document.createElement('div');
  acts.className = 'kact';
  if (entry.store) acts.append(linkButton('Google Play', entry.store, 'play'));
  if (entry.page) acts.append(linkButton('صفحة اللعبة', entry.page, ''));
  body.append(title, about, badge, acts);
  card.append(cardIcon(entry), body);
  return card;
}

function linkButton(text, url, cls) {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = cls;
  b.textContent = text;
  b.addEventListener('click', () => openLink(url));
  return b;
}

let moreUrl = SITE + '/games/';

function loadTobri() {
  if (tobriLoaded) return;
  tobriLoaded = true;
  invoke('tobri_feed').then(
    (reply) => {
      const feed = (reply && reply.feed) || {};
      $('tobriHeadline').textContent = feed.headline_ar || '';
      const entries = Array.isArray(feed.items) ? feed.items : [];
      $('tobriGrid').replaceChildren(...entries.filter((e) => e && typeof e === 'object').map(feedCard));
      const more = feed.more && typeof feed.more === 'object' ? feed.more : { url: SITE + '/games/' };
      moreUrl = more.url;
      $('tobriMore').textContent = (more.label_ar || 'كل ألعاب توبري') + ' ←';
      const sources = { cache: 'آخر قائمة محفوظة (بلا اتصال)', bundled: 'القائمة المدمجة (بلا اتصال)' };
      $('tobriSource').textContent = sources[reply && reply.source] || '';
    },
    () => {},
  );
}

// ---- Details dialog -----------------------------------------------------------------------

function openInfo(id) {
  infoId = id;
  paintInfo();
  openModal($('infoDlg'));
}

function paintInfo() {
  const it = items.get(infoId);
  if (!it) return;
  const tile = $('iIcon');
  paintTile(tile, it);
  $('iName').textContent = fileName(it);
  const chip = $('iChip');
  chip.className = 'chip ' + it.status;
  chip.textContent = STATUS_LABEL[it.status];
  $('iSize').textContent = known(it.total)
    ? human(it.done) + ' من ' + human(it.total) + share(it.done, it.total)
    : human(it.done);
  const samples = speedHist.get(it.id) || [];
  const avg = samples.length ? samples.reduce((a, b) => a + b, 0) / samples.length : 0;
  if (it.status === 'downloading') {
    $('iRate').textContent = human(it.speed || 0) + '/ث الآن · متوسط ' + human(avg) + '/ث';
  } else {
    $('iRate').textContent = avg > 0 ? 'متوسط ' + human(avg) + '/ث' : '—';
  }
  $('iConns').textContent =
    it.status === 'downloading' ? `${it.active} من ${it.connections}` : `${it.connections} كحد أقصى`;
  let resume = '—';
  if (isStream(it)) resume = 'بالمقاطع';
  else if (it.ranges) resume = 'مدعوم (الخادم يقبل الأجزاء)';
  else if (known(it.total)) resume = 'غير مدعوم من الخادم';
  $('iResume').textContent = resume;
  showPath($('iUrl'), it.url);
  showPath($('iPath'), it.output || it.dir);
  $('iAdded').textContent = fmtTime(it.added_at);
  $('iDone').textContent = fmtTime(it.finished_at);
  drawMap(it);
  drawSpeed(samples);
}

function drawMap(it) {
  const canvas = $('iMap');
  const g = canvas.getContext('2d');
  const W = canvas.width;
  const H = canvas.height;
  g.clearRect(0, 0, W, H);
  g.fillStyle = cssVar('--seg-bg');
  g.fillRect(0, 0, W, H);
  g.fillStyle = cssVar(it.status === 'done' ? '--good' : it.status === 'paused' ? '--warn' : '--seg');
  const stretch = (f1, f2, minWidth = 0) => {
    const x = W - f2 * W;
    g.fillRect(x, 0, Math.max((f2 - f1) * W, minWidth), H);
    return x;
  };
  let hint = '';
  const pt = piecesTotal(it);
  if (it.status === 'done') {
    g.fillRect(0, 0, W, H);
    hint = 'اكتمل الملف كله';
  } else if (known(it.total) && it.total > 0 && it.segments && it.segments.length) {
    const marks = [];
    for (const [start, pos, end] of it.segments) {
      const x = stretch(start / it.total, pos / it.total, 1);
      if (it.status === 'downloading' && pos < end) marks.push(x);
    }
    g.fillStyle = cssVar('--accent-2');
    for (const x of marks) g.fillRect(x - 2, 0, 3, H);
    hint = `خريطة الملف: ${it.segments.length} جزءًا، وكل خط أزرق اتصال يعمل الآن`;
  } else if (pt) {
    stretch(0, it.pieces[0] / pt);
    if (it.kind === 'hls') hint = `مقطع ${it.pieces[0]} من ${it.pieces[1]}`;
  } else if (known(it.total) && it.total > 0) {
    stretch(0, it.done / it.total);
  }
  $('iMapHint').textContent = hint;
}

function drawSpeed(samples) {
  const canvas = $('iSpeed');
  const g = canvas.getContext('2d');
  const W = canvas.width;
  const H = canvas.height;
  g.clearRect(0, 0, W, H);
  const n = samples.length;
  canvas.hidden = n < 2;
  if (n < 2) return;
  const max = Math.max(...samples);
  const top = max * 1.15 || 1;
  const step = W / (n - 1);
  const point = (i) => [W - i * step, H - (samples[i] / top) * (H - 14) - 2];
  g.beginPath();
  samples.forEach((_, i) => (i === 0 ? g.moveTo(...point(i)) : g.lineTo(...point(i))));
  g.strokeStyle = cssVar('--accent');
  g.lineWidth = 2;
  g.stroke();
  g.lineTo(point(n - 1)[0], H);
  g.lineTo(point(0)[0], H);
  g.closePath();
  g.globalAlpha = 0.7;
  g.fillStyle = cssVar('--accent-soft');
  g.fill();
  g.globalAlpha = 1;
  g.fillStyle = cssVar('--muted');
  g.font = '11px "Segoe UI"';
  g.textAlign = 'right';
  g.fillText('الأقصى ' + human(max) + '/ث', W - 4, 12);
}

// ---- About and the video feature ----------------------------------------------------------

function refreshVideo() {
  return invoke('video_status').then(
    (status) => {
      const ready = !!(status && status.ready);
      $('vState').textContent = !ready
        ? 'غير مفعّلة'
        : status.source === 'velmor'
          ? 'مفعّلة'
          : 'مفعّلة (FFmpeg المثبّت في الجهاز)';
      $('vEnableAbout').hidden = ready;
      return ready;
    },
    () => false,
  );
}

function openAbout() {
  invoke('app_version').then(
    (version) => ($('aboutVer').textContent = 'الإصدار ' + version),
    () => {},
  );
  refreshVideo();
  openModal($('aboutDlg'));
}

// The notices run to thousands of lines: put in blocks, each is laid out only while it is
// scrolled into view (style.css), so that opening About again costs nothing for the rest.
// A copy while About is open lays them all out, so that it takes the whole text.
const LICENSE_BLOCK_LINES = 100;

// Blocks meet between two lines of text: an empty line at a block's edge would not show.
function showLicenses(text) {
  const lines = text.split('\n');
  const blocks = [];
  let start = 0;
  for (let end = 1; end <= lines.length; end++) {
    const last = end === lines.length;
    if (!last && (end - start < LICENSE_BLOCK_LINES || !lines[end - 1] || !lines[end])) continue;
    const block = document.createElement('div');
    block.textContent = lines.slice(start, end).join('\n');
    blocks.push(block);
    start = end;
  }
  $('licenses').replaceChildren(...blocks);
}

function loadLicenses() {
  if (licensesLoaded || !$('licBox').open) return;
  licensesLoaded = true;
  fetch('licenses.txt')
    .then((r) => {
      if (!r.ok) throw new Error(String(r.status));
      return r.text();
    })
    .then(
      showLicenses,
      () => ($('licenses').textContent = 'تعذّر تحميل ملف الرخص.'),
    );
}

async function askVideo(force = false) {
  const dialog = $('videoDlg');
  if ((videoAsked && !force) || dialog.open) return;
  if (await refreshVideo()) return;
  if (dialog.open) return;
  videoAsked = true;
  showText($('vErr'), '');
  $('vErr').hidden = true;
  $('vProg').hidden = true;
  $('vGo').disabled = false;
  openModal(dialog);
}

function enableVideo() {
  $('vGo').disabled = true;
  $('vCancel').disabled = true;
  $('vFill').style.width = '0%';
  $('vText').textContent = '';
  $('vProg').hidden = false;
  showText($('vErr'), '');
  $('vErr').hidden = true;
  invoke('enable_video')
    .then(
      () => {
        refreshVideo();
        if ($('videoDlg').open) $('videoDlg').close('done');
        showNotice('فُعّلت ميزة الفيديو ✓');
        for (const it of items.values()) {
          if (isStream(it) && it.status === 'error') quietly(invoke('resume', { id: it.id }));
        }
      },
      (e) => {
        $('vProg').hidden = true;
        showText($('vErr'), errorText(e));
        $('vErr').hidden = false;
        $('vGo').disabled = false;
      },
    )
    .finally(() => ($('vCancel').disabled = false));
}

function onVideoSetup(p) {
  $('vFill').style.width = (p.total ? (p.done / p.total) * 100 : 0) + '%';
  const texts = {
    check: 'يتحقق من الإصدار الرسمي…',
    download: human(p.done) + ' من ' + human(p.total),
    extract: 'تطابقت البصمة، يستخرج الملفات…',
  };
  $('vText').textContent = texts[p.stage] || 'تم';
}

// ---- Events from native code --------------------------------------------------------------

// What changed since the last frame: rows to paint, and whether the list must be sorted and
// counted again.
const pending = { ids: new Set(), render: false, frame: false };

// A stream that failed for want of FFmpeg asks for the video feature.
function askVideoFor(it) {
  if (isStream(it) && it.status === 'error' && /ffmpeg/i.test(it.error || '')) askVideo();
}

function onItem(it) {
  const prev = items.get(it.id);
  askVideoFor(it);
  items.set(it.id, it);
  if (it.status === 'downloading') {
    const samples = speedHist.get(it.id) || [];
    samples.push(it.speed || 0);
    if (samples.length > SPEED_SAMPLES) samples.shift();
    speedHist.set(it.id, samples);
  }
  if (prev && prev.status === 'downloading' && it.status === 'done' && prefs && prefs.sound) chime();
  pending.ids.add(it.id);
  if (!prev || prev.status !== it.status || category(prev) !== category(it)) pending.render = true;
  requestPaint();
}

// Events are applied together once per animation frame, and not at all while the page is
// hidden: showing it again paints the latest state once.
function requestPaint() {
  if (pending.frame || document.visibilityState === 'hidden') return;
  if (!pending.ids.size && !pending.render) return;
  pending.frame = true;
  requestAnimationFrame(paintNow);
}

function paintNow() {
  pending.frame = false;
  if (document.visibilityState === 'hidden') return;
  const ids = [...pending.ids];
  const full = pending.render;
  pending.ids.clear();
  pending.render = false;
  for (const id of ids) {
    const it = items.get(id);
    if (it) paint(it);
  }
  if (infoId !== null && ids.includes(infoId)) paintInfo();
  if (full) render();
  // The totals sit far above the rows: painted in the next frame, each repaint covers only
  // its own region, not everything between the header and the rows.
  else if (ids.length) requestAnimationFrame(() => updateTotals(...runningTotals()));
}

// The join of the list reply and the item events: an event counts when it was sent after
// the list was taken, wherever it arrives; one sent before is already in the list, but a
// failure it reports still asks for the video feature. Events of a download the user removed
// are dropped unless sent after the removal.
function onItemEvent(event) {
  if (listSeq === null) {
    earlyItems.push(event);
    return;
  }
  if (event.seq <= listSeq) {
    if (event.payload) askVideoFor(event.payload);
    return;
  }
  const id = event.payload && event.payload.id;
  if (removed.has(id)) {
    if (!(event.seq > removed.get(id))) return;
    removed.delete(id);
  }
  onItem(event.payload);
}

// ---- Load and start-up --------------------------------------------------------------------

function attachHandlers() {
  $('addForm').addEventListener('submit', submitAdd);
  $('dirBtn').addEventListener('click', chooseSaveDir);
  $('limit').addEventListener('change', saveLimits);
  $('maxActive').addEventListener('change', saveLimits);
  for (const b of document.querySelectorAll('#cats .cat')) {
    b.addEventListener('click', () => (b.id === 'tobriTab' ? openTobri() : selectCategory(b.dataset.cat)));
  }
  for (const t of document.querySelectorAll('#tabs .tab')) t.addEventListener('click', () => selectTab(t.dataset.f));
  $('pauseAll').addEventListener('click', () => quietly(run('pause_all')));
  $('resumeAll').addEventListener('click', () => quietly(run('resume_all')));

  $('clipGo').addEventListener('click', clipGo);
  $('clipNo').addEventListener('click', () => ($('clipBanner').hidden = true));
  $('cancelAfter').addEventListener('click', cancelAfter);
  $('updClose').addEventListener('click', () => ($('updBanner').hidden = true));
  $('updNotes').addEventListener('click', () =>
    showNotice((pendingUpdate && pendingUpdate.notes) || 'لا ملاحظات لهذا الإصدار', false, true),
  );
  $('updGo').addEventListener('click', installUpdate);

  for (const b of $('ctx').querySelectorAll('button')) b.addEventListener('click', () => ctxAction(b.dataset.a));
  document.addEventListener('mousedown', (e) => {
    if (!$('ctx').hidden && !$('ctx').contains(e.target)) closeCtx();
  });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && !$('ctx').hidden) closeCtx();
  });
  window.addEventListener('blur', () => {
    if (!$('ctx').hidden) closeCtx();
  });
  $('list').addEventListener('scroll', () => {
    if (!$('ctx').hidden) closeCtx();
  });
  document.addEventListener('contextmenu', (e) => {
    const field = e.target.closest('input, textarea');
    if (!field || field.type === 'checkbox') e.preventDefault();
  });

  $('delDlg').addEventListener('close', onDeleteClosed);
  $('schedBtn').addEventListener('click', openSchedule);
  $('sHasStop').addEventListener('change', () => ($('sStop').disabled = !$('sHasStop').checked));
  $('schedDlg').addEventListener('close', onScheduleClosed);
  $('setBtn').addEventListener('click', openSettings);
  for (const t of document.querySelectorAll('#stabs .stab')) t.addEventListener('click', () => showSettingsTab(t.dataset.s));
  $('sDir').addEventListener('click', chooseDefaultDir);
  $('sConns').addEventListener('change', () => saveDefaults(prefs.dir, Number($('sConns').value)));
  for (const b of document.querySelectorAll('#sTheme button')) b.addEventListener('click', () => setTheme(b.dataset.theme));
  for (const [boxId, argKey, prefKey] of VIEW_OPTS) {
    $(boxId).addEventListener('change', () => onViewOption(boxId, argKey, prefKey));
  }
  for (const b of document.querySelectorAll('[data-link]')) b.addEventListener('click', () => openLink(SITE + b.dataset.link));
  $('siteLink').textContent = SITE_HOST;
  $('welcomeDlg').addEventListener('close', onWelcomeClosed);
  document.addEventListener('visibilitychange', requestPaint);

  $('infoDlg').addEventListener('close', () => (infoId = null));
  $('aboutBtn').addEventListener('click', openAbout);
  $('vEnableAbout').addEventListener('click', () => {
    $('aboutDlg').close();
    askVideo(true);
  });
  $('updCheck').addEventListener('click', () => checkUpdate(true));
  $('licBox').addEventListener('toggle', loadLicenses);
  document.addEventListener('copy', () => {
    if ($('aboutDlg').open) $('licenses').classList.add('whole');
  });
  $('aboutDlg').addEventListener('close', () => $('licenses').classList.remove('whole'));
  $('vGo').addEventListener('click', enableVideo);
  $('tobriMore').addEventListener('click', () => openLink(moreUrl));
}

function load() {
  for (const b of document.querySelectorAll('#cats .cat[data-cat]')) {
    CAT_ICON[b.dataset.cat] = b.querySelector('use').getAttribute('href');
  }
  buildDayChips();
  attachHandlers();
}

function fillControls() {
  if (prefs.dir !== undefined) setDir(prefs.dir);
  if (prefs.connections !== undefined) selectValue($('conns'), prefs.connections, countLabel);
  if (prefs.speed_limit !== undefined) selectValue($('limit'), prefs.speed_limit, limitLabel);
  if (prefs.max_active !== undefined) selectValue($('maxActive'), prefs.max_active, maxLabel);
}

async function start() {
  prefs = (await invoke('prefs').catch(() => null)) || {};
  fillControls();
  paintSchedButton();
  applyTobriVisibility();
  applyTheme();
  await listen('clip', (e) => onClip(e.payload));
  if (!prefs.welcomed) openModal($('welcomeDlg'));
  await listen('notice', (e) => showNotice(String(e.payload)));
  await listen('save-error', (e) => onSaveError(e.payload));
  await listen('video-setup', (e) => onVideoSetup(e.payload));
  await listen('update-progress', (e) => onUpdateProgress(e.payload));
  setTimeout(() => checkUpdate(false), FIRST_UPDATE_CHECK_MS);
  setInterval(() => checkUpdate(false), UPDATE_EVERY_MS);
  await listen('countdown', (e) => startCountdown(e.payload));
  // The subscription stands before the list is taken; events that arrive before its reply
  // wait for it (onItemEvent).
  await listen('item', onItemEvent);
  const reply = await snapshot('list').catch(() => ({ value: [], seq: 0 }));
  listSeq = Number(reply.seq) || 0;
  for (const it of Array.isArray(reply.value) ? reply.value : []) {
    items.set(it.id, it);
    paint(it);
  }
  render();
  for (const event of earlyItems.splice(0)) onItemEvent(event);
  paintNow();
  listReady = true;
  if (!$('welcomeDlg').open) $('url').focus();
}

load();
start();
