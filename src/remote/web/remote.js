// The desk's web remote. Everything shown is built from the state as DOM nodes and text:
// received text is never parsed as HTML.
"use strict";

(function () {
  const token = new URLSearchParams(window.location.hash.slice(1)).get("token") || "";
  let state = null;
  let position = null;
  let socket = null;
  let retryMs = 500;

  const el = (id) => document.getElementById(id);

  function showMessage(text) {
    const box = el("message");
    box.textContent = text;
    box.hidden = false;
    clearTimeout(showMessage.timer);
    showMessage.timer = setTimeout(() => { box.hidden = true; }, 4000);
  }

  function setStatus(text, kind) {
    const status = el("status");
    status.textContent = text;
    status.className = kind;
  }

  function timeText(ms) {
    const total = Math.max(0, Math.round(ms / 1000));
    const h = Math.floor(total / 3600);
    const m = Math.floor((total % 3600) / 60);
    const s = total % 60;
    const two = (n) => String(n).padStart(2, "0");
    return h > 0 ? h + ":" + two(m) + ":" + two(s) : two(m) + ":" + two(s);
  }

  async function command(path, body) {
    try {
      const response = await fetch("/api/" + path, {
        method: "POST",
        headers: { "Authorization": "Bearer " + token, "Content-Type": "application/json" },
        body: JSON.stringify(body || {}),
        cache: "no-store",
      });
      if (!response.ok) {
        const answer = await response.json().catch(() => null);
        showMessage(answer && answer.error ? answer.error.message : "refused (" + response.status + ")");
      }
    } catch (error) {
      showMessage("the desk cannot be reached");
    }
  }

  function isOnAir(boardIndex, pad) {
    const onAir = state && state.onAir;
    return !!onAir && onAir.board === boardIndex && onAir.row === pad.row && onAir.column === pad.column;
  }

  function renderBoards() {
    const nav = el("boards");
    nav.replaceChildren();
    for (const board of state.boards) {
      const button = document.createElement("button");
      button.type = "button";
      button.textContent = board.name;
      if (board.index === state.currentBoard) button.className = "current";
      button.addEventListener("click", () => command("board", { board: board.index }));
      nav.appendChild(button);
    }
  }

  function renderGrid() {
    const grid = el("grid");
    grid.replaceChildren();
    const board = state.boards.find((b) => b.index === state.currentBoard);
    if (!board) return;
    grid.style.gridTemplateColumns = "repeat(" + Math.max(1, board.columns) + ", minmax(0, 1fr))";
    for (const pad of board.pads) {
      const button = document.createElement("button");
      button.type = "button";
      button.className = "pad" + (pad.hasMedia ? "" : " empty") + (isOnAir(board.index, pad) ? " onair" : "");
      button.dataset.row = pad.row;
      button.dataset.column = pad.column;
      button.style.gridRow = String(pad.row + 1);
      button.style.gridColumn = String(pad.column + 1);
      if (pad.hasMedia) button.style.backgroundColor = pad.color;
      const name = document.createElement("span");
      name.className = "name";
      name.textContent = pad.name || pad.file;
      button.appendChild(name);
      if (pad.key) {
        const key = document.createElement("span");
        key.className = "key";
        key.textContent = pad.key;
        button.appendChild(key);
      }
      const time = document.createElement("span");
      time.className = "time";
      time.textContent = pad.hasMedia && pad.durationMs > 0 ? timeText(pad.durationMs) : "";
      button.appendChild(time);
      button.disabled = !pad.hasMedia;
      button.addEventListener("click", () =>
        command("pad/trigger", { board: board.index, row: pad.row, column: pad.column }));
      grid.appendChild(button);
    }
  }

  function renderOnAir() {
    const onAir = state && state.onAir;
    const box = el("onair");
    box.className = onAir ? "live" : "idle";
    el("onair-label").textContent = onAir ? "ON AIR" : "OFF AIR";
    let name = onAir ? (onAir.name || onAir.file || onAir.source) : "";
    // A playlist names the item on air, its place and the item that follows.
    if (onAir && onAir.playlistPosition > 0) {
      const run = state.playlist;
      name += " (" + onAir.playlistPosition + (run && run.items ? "/" + run.items : "") + ")";
      if (onAir.next) name += " \u2192 next: " + (onAir.next.name || onAir.next.file);
    }
    el("onair-name").textContent = name;
    const p = position || onAir;
    const remaining = onAir && p && p.durationMs > 0 ? timeText(p.remainingMs) : "";
    el("onair-remaining").textContent = remaining;
    const live = document.querySelector(".pad.onair .time");
    if (live && remaining) live.textContent = "-" + remaining;
  }

  function render() {
    if (!state) return;
    renderBoards();
    renderGrid();
    renderOnAir();
    if (state.locks && state.locks.desk) setStatus("desk locked", "locked");
    else setStatus("connected", "online");
  }

  function connect() {
    const scheme = window.location.protocol === "https:" ? "wss://" : "ws://";
    socket = new WebSocket(scheme + window.location.host + "/api/ws");
    socket.addEventListener("open", () => {
      retryMs = 500;
      socket.send(JSON.stringify({ token: token }));
    });
    socket.addEventListener("message", (event) => {
      let message;
      try { message = JSON.parse(event.data); } catch (error) { return; }
      if (message.type === "state" && message.state) {
        state = message.state;
        position = null;
        render();
      } else if (message.type === "position") {
        position = message;
        renderOnAir();
      } else if (message.type === "error" && message.error) {
        showMessage(message.error.message);
      }
    });
    socket.addEventListener("close", (event) => {
      if (event.code === 1008) {
        setStatus("wrong token", "offline");
        return;
      }
      setStatus("reconnecting", "offline");
      setTimeout(connect, retryMs);
      retryMs = Math.min(retryMs * 2, 8000);
    });
  }

  el("stop").addEventListener("click", () => command("stop"));
  el("fadeout").addEventListener("click", () => command("fadeout"));
  el("colorbars").addEventListener("click", () => command("colorbars"));
  el("emergency").addEventListener("click", () => command("emergency"));

  if (!token) {
    setStatus("no token", "offline");
    showMessage("Open the address shown in the desk's remote control settings, including its #token=... part.");
    return;
  }
  connect();
})();
