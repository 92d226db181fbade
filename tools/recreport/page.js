// The report page's charts: drawn by dygraphs from the REPORT data above.
// Times are milliseconds since 1970 (UTC) as REPORT.t0 plus offsets.
(function () {
  'use strict';
  var R = REPORT;
  var GAP_FILL = 'rgba(220, 40, 40, 0.18)';
  var DAMAGE_FILL = 'rgba(240, 140, 0, 0.55)';
  var QUALITY = ['none', 'PC clock', 'extrapolated', 'GPS-interpolated'];
  var ENVELOPE_LINE = '#1f5fa8';
  var ENVELOPE_FILL = 'rgba(31, 95, 168, 0.3)';

  function pad(n, w) { var s = String(n); while (s.length < w) s = '0' + s; return s; }

  // "2026-03-01 12:00:00.250000" from milliseconds (UTC, microseconds).
  function utc(ms) {
    var whole = Math.floor(ms);
    var micro = Math.round((ms - whole) * 1000);
    if (micro >= 1000) { whole += 1; micro -= 1000; }
    var d = new Date(whole);
    return d.getUTCFullYear() + '-' + pad(d.getUTCMonth() + 1, 2) + '-' + pad(d.getUTCDate(), 2) + ' ' +
      pad(d.getUTCHours(), 2) + ':' + pad(d.getUTCMinutes(), 2) + ':' + pad(d.getUTCSeconds(), 2) + '.' +
      pad(d.getUTCMilliseconds(), 3) + pad(micro, 3);
  }

  function axisLabel(d, granularity, opts) {
    if (typeof d === 'number') d = new Date(d);
    return Dygraph.dateAxisLabelFormatter(d, granularity, opts);
  }

  // Shades every gap and marks every damaged file on a chart.
  function underlay(ctx, area, g) {
    var i, left, right;
    ctx.fillStyle = GAP_FILL;
    for (i = 0; i < R.gaps.length; i++) {
      left = g.toDomXCoord(R.t0 + R.gaps[i][0]);
      right = g.toDomXCoord(R.t0 + R.gaps[i][1]);
      if (right < area.x || left > area.x + area.w) continue;
      ctx.fillRect(left, area.y, Math.max(right - left, 3), area.h);
    }
    ctx.fillStyle = DAMAGE_FILL;
    for (i = 0; i < R.damaged.length; i++) {
      left = g.toDomXCoord(R.t0 + R.damaged[i]);
      if (left < area.x || left > area.x + area.w) continue;
      ctx.fillRect(left - 1, area.y, 3, area.h);
    }
  }

  // Rows [x, ...] from offsets; a null row where a gap begins, so that no
  // line is drawn across it.
  function rows(t, make, width) {
    var out = [], gi = 0, gaps = R.gaps.slice().sort(function (a, b) { return a[1] - b[1]; });
    for (var i = 0; i < t.length; i++) {
      while (gi < gaps.length && gaps[gi][1] <= t[i]) {
        if (gaps[gi][1] - gaps[gi][0] > 0 && out.length && out[out.length - 1][0] < R.t0 + gaps[gi][1]) {
          var gapRow = [R.t0 + gaps[gi][1] - 0.001];
          for (var k = 0; k < width; k++) gapRow.push(null);
          out.push(gapRow);
        }
        gi++;
      }
      out.push([R.t0 + t[i]].concat(make(i)));
    }
    return out;
  }

  var charts = document.getElementById('charts');
  var drawn = [];

  function chart(title, note, data, options) {
    var box = document.createElement('section');
    box.className = 'chartbox';
    var h = document.createElement('h2');
    h.textContent = title;
    box.appendChild(h);
    if (note) {
      var p = document.createElement('p');
      p.className = 'note';
      p.textContent = note;
      box.appendChild(p);
    }
    charts.appendChild(box);
    if (!data.length) {
      var empty = document.createElement('p');
      empty.className = 'empty';
      empty.textContent = 'No data for this chart.';
      box.appendChild(empty);
      return;
    }
    var div = document.createElement('div');
    div.className = 'chart';
    box.appendChild(div);
    var base = {
      labelsUTC: true,
      underlayCallback: underlay,
      legend: 'follow',
      height: 220,
      axes: {
        x: { ticker: Dygraph.dateTicker, axisLabelFormatter: axisLabel, valueFormatter: utc, pixelsPerLabel: 100, axisLabelWidth: 80 },
        y: { axisLabelWidth: 70 }
      }
    };
    for (var key in options) {
      if (key === 'axes') { for (var a in options.axes) base.axes[a] = options.axes[a]; } else base[key] = options[key];
    }
    drawn.push(new Dygraph(div, data, base));
  }

  // The time axis's name for the sample points of envelope columns from..to
  // (all when not given), by how they were timed (REPORT.quality: worst and
  // best per column): plain UTC for GPS times; a time from the PC clock
  // never passes for GPS time.
  function clockLabel(from, to) {
    var worst = 3, best = 0, q = R.quality;
    for (var i = from || 0; i < (to === undefined ? q.lo.length : to); i++) {
      worst = Math.min(worst, q.lo[i]);
      best = Math.max(best, q.hi[i]);
    }
    if (worst >= 2) return 'UTC';
    if (worst === 1) return best >= 2 ? 'UTC (partly PC clock)' : 'UTC (PC clock)';
    return 'UTC (partly no clock time)';
  }

  // Draws an envelope as a band: each column's least to greatest value
  // filled and both edges stroked (a column of one value shows as a line),
  // with no line through the middle: the middle of a column's least and
  // greatest value is no value the signal took, and a line through those
  // middles shows beats that are not in the signal.
  function envelopePlotter(e) {
    var ctx = e.drawingContext, area = e.plotArea, points = e.points, runs = [], run = [], i, k;
    for (i = 0; i < points.length; i++) {
      var p = points[i];
      if (p.yval === null || isNaN(p.y_top) || isNaN(p.y_bottom)) {
        if (run.length) runs.push(run);
        run = [];
        continue;
      }
      run.push({ x: p.canvasx, a: area.h * Math.min(p.y_top, p.y_bottom) + area.y, b: area.h * Math.max(p.y_top, p.y_bottom) + area.y });
    }
    if (run.length) runs.push(run);
    ctx.fillStyle = ENVELOPE_FILL;
    ctx.strokeStyle = ENVELOPE_LINE;
    ctx.lineWidth = 1;
    for (k = 0; k < runs.length; k++) {
      run = runs[k];
      ctx.beginPath();
      ctx.moveTo(run[0].x, run[0].a);
      for (i = 1; i < run.length; i++) ctx.lineTo(run[i].x, run[i].a);
      for (i = run.length - 1; i >= 0; i--) ctx.lineTo(run[i].x, run[i].b);
      ctx.closePath();
      ctx.fill();
      ctx.beginPath();
      ctx.moveTo(run[0].x, run[0].a);
      for (i = 1; i < run.length; i++) ctx.lineTo(run[i].x, run[i].a);
      ctx.moveTo(run[0].x, run[0].b);
      for (i = 1; i < run.length; i++) ctx.lineTo(run[i].x, run[i].b);
      if (run.length === 1) ctx.lineTo(run[0].x, run[0].a);
      ctx.stroke();
    }
  }

  function envelope(series, label, note) {
    var time = clockLabel();
    var options = {
      customBars: true, plotter: envelopePlotter, colors: [ENVELOPE_LINE], highlightCircleSize: 0,
      labels: [time, 'counts'], ylabel: 'counts',
      axes: {
        y: {
          // The legend tells the column's least and greatest value.
          valueFormatter: function (v, opts, name, g, row, col) {
            var bar = g.getValue(row, col);
            return bar && bar.length === 3 ? bar[0] + ' to ' + bar[2] : v;
          }
        }
      }
    };
    if (time !== 'UTC') options.xlabel = time;
    chart(label, note, rows(series.t, function (i) {
      var lo = series.lo[i], hi = series.hi[i];
      return [[lo, (lo + hi) / 2, hi]];
    }, 1), options);
  }

  function band(series, label, ylabel, note) {
    chart(label, note, rows(series.t, function (i) {
      var lo = series.lo[i], hi = series.hi[i];
      return [[lo, (lo + hi) / 2, hi]];
    }, 1), { customBars: true, labels: ['UTC', ylabel], ylabel: ylabel, drawPoints: series.t.length < 200 });
  }

  var E = R.envelope;
  for (var c = 0; c < E.channels.length; c++) {
    envelope({ t: E.t, lo: E.channels[c].lo, hi: E.channels[c].hi }, 'Channel ' + E.channels[c].name + ': envelope over the run',
      'Least to greatest sample per column (' + E.width + ' sample points each); drag to zoom, double-click to reset.');
  }
  var D = R.detail;
  // The envelope columns the stretch lies in tell how its points were timed.
  var detailFrom = 0, detailTo = E.t.length;
  if (D.t.length) {
    while (detailFrom + 1 < E.t.length && E.t[detailFrom + 1] <= D.t[0]) detailFrom++;
    detailTo = detailFrom;
    while (detailTo < E.t.length && E.t[detailTo] <= D.t[D.t.length - 1]) detailTo++;
  }
  var detailTime = clockLabel(detailFrom, detailTo);
  for (c = 0; c < D.channels.length; c++) {
    (function (v) {
      var options = { labels: [detailTime, 'counts'], ylabel: 'counts', drawPoints: D.t.length < 3000 };
      if (detailTime !== 'UTC') options.xlabel = detailTime;
      chart('Channel ' + D.channels[c].name + ': every sample from ' + utc(R.t0 + D.t[0]) + ' UTC',
        'The stretch kept at full resolution (--detail); drag to zoom down to single samples.',
        rows(D.t, function (i) { return [v[i]]; }, 1), options);
    })(D.channels[c].v);
  }
  band(R.residual, 'PPS timing residual against the fitted sample clock', 'µs',
    'Each GPS stamp\'s marked sample time less a straight-line fit over its ' + R.fitStamps + ' neighbouring stamps.');
  band(R.ppm, 'Sampling rate against nominal', 'ppm',
    'The slope of the same local fit: (measured / nominal - 1) in parts per million.');
  band(R.dp, 'D−P counter difference', 'ticks',
    'CountAtDready − CountAtPps of each PPS stamp: counter ticks from the pulse to the marked sample\'s data-ready.');
  band(R.nsat, 'Satellites', 'satellites', 'Satellites in use of each GPS stamp.');
  chart('Timing quality', 'How each sample point was timed (worst and best per column).',
    rows(E.t, function (i) { return [R.quality.lo[i], R.quality.hi[i]]; }, 2),
    {
      labels: ['UTC', 'worst', 'best'], stepPlot: true, valueRange: [-0.3, 3.3], colors: ['#c0392b', '#27ae60'],
      axes: {
        y: {
          valueFormatter: function (v) { return QUALITY[Math.round(v)] || ''; },
          axisLabelFormatter: function (v) { return v === Math.round(v) ? (QUALITY[v] || '') : ''; },
          axisLabelWidth: 110
        }
      }
    });
  document.body.setAttribute('data-charts', String(drawn.length));
})();
