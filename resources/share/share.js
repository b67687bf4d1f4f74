// Kelvo's shared timer pages: one WebSocket to the server that shows the timer, a full state on
// connect and one message per change. The server's state is the truth; the page only draws it.
// Every text from the server goes in as text (textContent), never as markup.
"use strict";

(function () {
  const page = document.body.dataset.page;  // "presenter", "viewer", "controller" or "overlay"
  // The overlay's parts beside the time, asked for in its address: ?title=1&bar=1&message=1.
  const asked = new URLSearchParams(location.search);
  const part = (name) => asked.has(name) && !["0", "no", "false"].includes(asked.get(name));
  const overlayParts = { title: part("title"), bar: part("bar"), message: part("message") };
  const token = decodeURIComponent(location.hash.slice(1));
  const $ = (id) => document.getElementById(id);
  let socket = null;
  let state = null;
  let retryDelay = 500;  // milliseconds; doubled per failed attempt up to 5 s
  let refusedTimer = null;

  function setText(id, text) {
    const element = $(id);
    if (element && element.textContent !== text) element.textContent = text;
  }

  function showConnection(text) {
    const element = $("connection");
    if (!element) return;
    element.textContent = text;
    element.hidden = text === "";
  }

  // Which labels the presentation window shows: at time-up the title comes back.
  function shown(labels, timeUp) {
    switch (labels) {
      case "Title and Time":
        return { title: true, next: false };
      case "Time and Next":
        return { title: timeUp, next: true };
      case "Time Only - Fullscreen":
        return { title: timeUp, next: false };
      default:
        return { title: true, next: true };
    }
  }

  function showMessage(text) {
    setText("message", text);
    const element = $("message");
    if (element) element.hidden = text === "";
  }

  function paint(id, foreground, background) {
    const element = $(id);
    if (!element) return;
    element.style.color = foreground || "";
    element.style.backgroundColor = background || "";
  }

  // The thin bar of the time used, as the windows draw it while the stages are on.
  function showBar(bar) {
    const element = $("bar");
    if (!element) return;
    element.hidden = !(bar && bar.shown);
    if (element.hidden) return;
    element.style.width = Math.min(Math.max(Number(bar.used) || 0, 0), 1) * 100 + "%";
    element.style.backgroundColor = bar.colour || "";
  }

  // Only text, in the time's colour (its stage, the pause, time-up), on the page's own
  // transparent background: nothing at all while no timer runs.
  function renderOverlay() {
    const running = !!(state && state.running);
    setText("time", running ? state.time : "");
    const colour = running ? state.colours.time_fg : "";
    for (const id of ["time", "title", "message"]) $(id).style.color = colour || "";
    const title = running && overlayParts.title ? state.title : "";
    setText("title", title);
    $("title").hidden = title === "";
    const message = running && overlayParts.message ? state.message || "" : "";
    setText("message", message);
    $("message").hidden = message === "";
    const bar = running && overlayParts.bar && state.bar && state.bar.shown ? state.bar : null;
    $("bar-track").hidden = !bar;
    if (bar) {
      $("bar").style.width = Math.min(Math.max(Number(bar.used) || 0, 0), 1) * 100 + "%";
      $("bar").style.backgroundColor = bar.colour || "";
    }
  }

  function render() {
    if (page === "overlay") {
      renderOverlay();
      return;
    }
    if (!state || !state.running) {
      document.body.classList.add("idle");
      setText("title", "");
      setText("time", "--:--");
      setText("next", "");
      setText("waiting", "Waiting for the timer to start…");
      setText("paused", "");
      showMessage("");
      setText("standing", "");
      document.body.classList.remove("time-up", "paused", "clock-warning", "waiting-start");
      for (const id of ["title", "time", "next"]) paint(id, "", "");
      showBar(null);
      updateButtons();
      return;
    }
    document.body.classList.remove("idle");
    setText("waiting", "");
    setText("title", state.title);
    setText("time", state.time);
    setText("next", state.next);
    document.body.classList.toggle("time-up", state.time_up);
    document.body.classList.toggle("paused", state.paused);
    setText("paused", state.paused ? "PAUSED" : "");
    showMessage(state.message || "");
    // A hard start that is late stands in the standing's place, as on the control window.
    setText("standing", state.clock_warning || state.standing || "");
    document.body.classList.toggle("clock-warning", !!state.clock_warning);
    document.body.classList.toggle("waiting-start", !!state.waiting);
    const c = state.colours;
    paint("title", c.title_fg, c.title_bg);
    paint("time", c.time_fg, c.time_bg);
    paint("next", c.next_fg, c.next_bg);
    showBar(state.bar);
    if (page === "presenter") {
      const s = shown(state.labels, state.time_up);
      $("title").hidden = !s.title;
      $("next").hidden = !s.next;
    }
    updateButtons();
  }

  function updateButtons() {
    if (page !== "controller") return;
    const running = state && state.running;
    const up = running && state.time_up;
    $("previous").disabled = !running || !state.can_previous;
    $("next-event").disabled = !running || !state.can_next;
    $("pause").disabled = !running || up;
    $("pause").textContent = running && state.paused ? "RESUME" : "PAUSE";
    $("add").disabled = !running || up;
    $("subtract").disabled = !running || up;
    $("send-message").disabled = !running;
    $("clear-message").disabled = !running || !state.message;
  }

  // A controller page with a viewing link says so and offers no controls that would do nothing.
  function showAccess(control) {
    if (page !== "controller") return;
    document.body.classList.toggle("view-only-page", !control);
    $("view-only").hidden = control;
  }

  // A command the server did not take: the reason shows for a few seconds.
  function showRefused(reason) {
    const element = $("refused");
    if (!element) return;
    element.textContent = reason;
    element.hidden = false;
    clearTimeout(refusedTimer);
    refusedTimer = setTimeout(() => {
      element.hidden = true;
    }, 4000);
  }

  function send(command, extra) {
    if (socket && socket.readyState === WebSocket.OPEN) {
      socket.send(JSON.stringify(Object.assign({ command: command, token: token }, extra || {})));
    }
  }

  function connect() {
    showConnection(state ? "Reconnecting…" : "Connecting…");
    socket = new WebSocket("ws://" + location.host + "/ws?token=" + encodeURIComponent(token));
    socket.onopen = () => {
      retryDelay = 500;
      showConnection("");
    };
    socket.onmessage = (event) => {
      let message;
      try {
        message = JSON.parse(event.data);
      } catch (e) {
        return;
      }
      if (message.type === "state") {
        state = message;
        render();
      } else if (message.type === "hello") {
        showAccess(message.control === true);
      } else if (message.type === "refused") {
        showRefused(String(message.reason || "Not taken"));
      }
    };
    socket.onclose = (event) => {
      socket = null;
      if (event.code === 1008) {
        showConnection(event.reason || "Refused");
      } else {
        showConnection("Reconnecting…");
      }
      setTimeout(connect, retryDelay);
      retryDelay = Math.min(retryDelay * 2, 5000);
    };
  }

  if (page === "controller") {
    $("previous").addEventListener("click", () => send("previous"));
    $("next-event").addEventListener("click", () => send("next"));
    $("pause").addEventListener("click", () => send(state && state.paused ? "resume" : "pause"));
    $("add").addEventListener("click", () => send("add_minute"));
    $("subtract").addEventListener("click", () => send("subtract_minute"));
    $("message-form").addEventListener("submit", (event) => {
      event.preventDefault();
      const text = $("message-text").value;
      if (text.trim() !== "") send("show_message", { text: text });
      $("message-text").value = "";
    });
    $("clear-message").addEventListener("click", () => send("clear_message"));
  }
  render();
  connect();
})();
