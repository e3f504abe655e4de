(function () {
  'use strict';
  var body = document.body;
  var screenName = body.dataset.screen;
  var warnMs = Number(body.dataset.warn) * 60000;
  var lateMs = Number(body.dataset.late) * 60000;
  var token = new URLSearchParams(location.search).get('t') || '';
  var tilesEl = document.getElementById('tiles');
  var totalsEl = document.getElementById('totals');
  var stateEl = document.getElementById('state');
  var recallEl = document.getElementById('recall');
  var tiles = [];
  var recallCount = 0;
  var bumpedIds = {};
  var skew = 0; // the server's clock minus this one
  var socket = null;

  function el(tag, cls, text) {
    var node = document.createElement(tag);
    if (cls) node.className = cls;
    if (text !== undefined && text !== null) node.textContent = text;
    return node;
  }
  function timeOf(iso) { return iso ? Date.parse(iso) : NaN; }
  function hhmm(iso) {
    var d = new Date(timeOf(iso));
    return isNaN(d) ? '' : String(d.getHours()).padStart(2, '0') + ':' + String(d.getMinutes()).padStart(2, '0');
  }
  function byArrival(a, b) {
    var ta = timeOf(a.arrived), tb = timeOf(b.arrived);
    return ta !== tb ? ta - tb : a.id - b.id;
  }
  function ageText(ms) {
    var s = Math.max(0, Math.floor(ms / 1000));
    var h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60), sec = s % 60;
    var mmss = String(m).padStart(h ? 2 : 1, '0') + ':' + String(sec).padStart(2, '0');
    return h ? h + ':' + mmss : mmss;
  }
  function ageClass(ms) { return ms >= lateMs ? 'late' : (ms >= warnMs ? 'warn' : 'fresh'); }
  function quantity(text) {
    var n = Number(String(text || '').replace(/\./g, '').replace(',', '.'));
    return isNaN(n) ? 0 : n;
  }
  function quantityText(n) { return Number.isInteger(n) ? String(n) : String(n).replace('.', ','); }

  function rowNode(row) {
    var li = el('li', 'row' + (row.secondHalf ? ' second' : '') + (row.struck ? ' struck' : ''));
    li.dataset.row = row.id;
    var item = el('div', 'item');
    if (row.quantity) item.appendChild(el('span', 'qty', quantityText(quantity(row.quantity)) + '×'));
    item.appendChild(el('span', 'prod', (row.half ? 'MEIA ' : '') + row.product));
    li.appendChild(item);
    (row.extras || []).forEach(function (x) { li.appendChild(el('div', 'add', '+ ' + x)); });
    (row.removals || []).forEach(function (x) { li.appendChild(el('div', 'del', 'SEM ' + x)); });
    if (row.detail) li.appendChild(el('div', 'note', row.detail));
    if (row.struck) li.appendChild(el('span', 'why', row.struck));
    return li;
  }

  function tileNode(tile, index) {
    var node = el('article', 'tile');
    node.dataset.id = tile.id;
    var head = el('div', 'head');
    if (index < 9) head.appendChild(el('span', 'key', String(index + 1)));
    head.appendChild(el('span', 'mesa', 'MESA ' + tile.mesa));
    head.appendChild(el('span', 'age'));
    var sub = [tile.waiter, hhmm(tile.arrived), tile.group].filter(Boolean).join(' · ');
    head.appendChild(el('div', 'sub', sub));
    node.appendChild(head);
    if (tile.reprintSince) {
      var bar = el('div', 'reprint', 'REIMPRESSÃO');
      bar.appendChild(el('small', null, 'primeiro envio ' + hhmm(tile.reprintSince)));
      node.appendChild(bar);
    }
    if (tile.title) node.appendChild(el('div', 'title', tile.title));
    var list = el('ul', 'rows');
    (tile.rows || []).forEach(function (row) { list.appendChild(rowNode(row)); });
    node.appendChild(list);
    if (tile.text && tile.text.length) node.appendChild(el('div', 'text', tile.text.join('\n')));
    node.addEventListener('click', function () { bump(tile.id); });
    return node;
  }

  function renderTotals() {
    var totals = {};
    var order = [];
    tiles.forEach(function (tile) {
      (tile.rows || []).forEach(function (row) {
        if (row.struck || !row.product) return;
        var name = (row.half ? 'MEIA ' : '') + row.product;
        if (!(name in totals)) { totals[name] = 0; order.push(name); }
        totals[name] += quantity(row.quantity);
      });
    });
    order.sort();
    totalsEl.textContent = '';
    order.forEach(function (name) {
      var tr = el('tr');
      tr.appendChild(el('td', 'n', quantityText(totals[name])));
      tr.appendChild(el('td', null, name));
      totalsEl.appendChild(tr);
    });
  }

  function render() {
    tiles.sort(byArrival);
    tilesEl.textContent = '';
    tiles.forEach(function (tile, i) { tilesEl.appendChild(tileNode(tile, i)); });
    document.getElementById('count').textContent = tiles.length + (tiles.length === 1 ? ' pedido' : ' pedidos');
    recallEl.textContent = 'Voltar último (' + recallCount + ')';
    renderTotals();
    tick();
  }

  function tick() {
    var now = Date.now() + skew;
    var nodes = tilesEl.children;
    for (var i = 0; i < nodes.length; ++i) {
      var tile = tiles[i];
      var age = now - timeOf(tile.arrived);
      nodes[i].className = 'tile ' + ageClass(age);
      nodes[i].querySelector('.age').textContent = ageText(age);
    }
    var below = 0;
    for (var j = 0; j < nodes.length; ++j) {
      if (nodes[j].getBoundingClientRect().top >= window.innerHeight) ++below;
    }
    document.getElementById('below').textContent = below ? '↓ mais ' + below + ' abaixo' : '';
    var clock = new Date(now);
    document.getElementById('clock').textContent = clock.toLocaleTimeString('pt-BR');
  }

  function handle(message) {
    if (message.type === 'tiles') {
      tiles = message.tiles || [];
      recallCount = message.recall || 0;
      bumpedIds = {};
      if (message.now) skew = timeOf(message.now) - Date.now();
    } else if (message.type === 'show') {
      var tile = message.tile;
      tiles = tiles.filter(function (t) { return t.id !== tile.id; });
      tiles.push(tile);
      if (bumpedIds[tile.id]) { delete bumpedIds[tile.id]; recallCount = Math.max(0, recallCount - 1); }
    } else if (message.type === 'bump') {
      var before = tiles.length;
      tiles = tiles.filter(function (t) { return t.id !== message.id; });
      if (tiles.length !== before && !message.dropped) {
        bumpedIds[message.id] = true;
        recallCount = Math.min(20, recallCount + 1);
      }
    }
    if (message.type !== 'ping') render();
  }

  function send(message) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
  }
  function bump(id) { send({ type: 'bump', id: id }); }
  function recall() { send({ type: 'recall' }); }

  function connect() {
    var scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    socket = new WebSocket(scheme + location.host + '/ws/' + encodeURIComponent(screenName) + '?t=' + encodeURIComponent(token));
    socket.onopen = function () { stateEl.className = 'on'; stateEl.textContent = 'conectada'; };
    socket.onmessage = function (event) {
      var message = JSON.parse(event.data);
      handle(message);
      if (message.seq) send({ type: 'ack', seq: message.seq });
    };
    socket.onclose = function () {
      stateEl.className = 'off';
      stateEl.textContent = 'sem conexão';
      setTimeout(connect, 1000);
    };
  }

  document.addEventListener('keydown', function (event) {
    if (event.key >= '1' && event.key <= '9') {
      var tile = tiles[Number(event.key) - 1];
      if (tile) bump(tile.id);
    } else if (event.key === '0') {
      recall();
    }
  });
  recallEl.addEventListener('click', recall);
  setInterval(tick, 1000);
  render();
  connect();
})();
