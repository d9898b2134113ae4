#include "elgtool/time_left.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// Pixels and bytes in millions, so that the three terms are of like magnitude.
constexpr double unit = 1e6;
// A file's time is taken as at least this, so that a file that took no measurable time does not
// outweigh all the others.
constexpr double shortest_seconds = 1e-5;
constexpr int terms = 3;
// About how many of a class's latest files its correction follows.
constexpr double recent_files = 64;

// Where sum w x_i x_j is kept in WorkModel::xx, for i <= j.
int at(int i, int j) {
    if (i > j) std::swap(i, j);
    return i * terms - i * (i - 1) / 2 + (j - i);
}

struct Fit {
    bool found = false;
    double weight[terms] = {};
    double residual = 0;
};

// The weighted least squares fit of the terms whose bits are set in `mask`.
Fit fit_terms(const WorkModel& m, unsigned mask) {
    int index[terms];
    int n = 0;
    for (int i = 0; i < terms; ++i)
        if (mask & (1u << i)) index[n++] = i;
    double a[terms][terms + 1];
    double largest = 0;
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c)
            a[r][c] = m.xx[at(index[r], index[c])];
        a[r][n] = m.xt[index[r]];
        largest = std::max(largest, std::fabs(a[r][r]));
    }
    // Gaussian elimination with partial pivoting; a pivot this small says the files done do not
    // tell these terms apart.
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        if (!(std::fabs(a[pivot][col]) > 1e-9 * largest)) return {};
        std::swap(a[pivot], a[col]);
        for (int r = 0; r < n; ++r) {
            if (r == col) continue;
            const double f = a[r][col] / a[col][col];
            for (int c = col; c <= n; ++c)
                a[r][c] -= f * a[col][c];
        }
    }
    Fit fit;
    for (int r = 0; r < n; ++r) {
        const double w = a[r][n] / a[r][r];
        if (!(w >= 0)) return {};
        fit.weight[index[r]] = w;
    }
    // sum w (t - x'b)^2 = sum w t^2 - 2 b' sum w x t + b' (sum w x x') b, where w t^2 = 1.
    double residual = double(m.files);
    for (int i = 0; i < terms; ++i) {
        residual -= 2 * fit.weight[i] * m.xt[i];
        for (int j = 0; j < terms; ++j)
            residual += fit.weight[i] * fit.weight[j] * m.xx[at(i, j)];
    }
    fit.found = true;
    fit.residual = residual;
    return fit;
}

// The weights of the fit of the three terms: of the fits of every subset of them, the one with
// no negative weight that fits best. False while no fit can be made.
bool fit(const WorkModel& m, double (&weight)[terms]) {
    Fit best;
    for (unsigned mask = 1; mask < (1u << terms); ++mask) {
        const Fit f = fit_terms(m, mask);
        if (f.found && (!best.found || f.residual < best.residual)) best = f;
    }
    std::copy_n(best.weight, terms, weight);
    return best.found;
}

double predict(const double (&weight)[terms], const WorkSums& sums) {
    return weight[0] * sums.pixels / unit + weight[1] * sums.bytes / unit + weight[2] * sums.files;
}

}  // namespace

int size_class(std::uint64_t input_bytes) {
    return int(std::bit_width(input_bytes));
}

void add_to_model(WorkModel& m, double pixels, double bytes, double seconds) {
    const double x[terms] = {pixels / unit, bytes / unit, 1};
    const double t = std::max(seconds, shortest_seconds);
    const double w = 1 / (t * t);
    for (int i = 0; i < terms; ++i) {
        for (int j = i; j < terms; ++j)
            m.xx[at(i, j)] += w * x[i] * x[j];
        m.xt[i] += w * x[i] * t;
    }
    ++m.files;
    // A class's sums forget its older files, so that its correction follows what its files
    // take now: many threads on small files at the end of a run wait on each other's folders
    // and writes more than the few among large files at its start did.
    WorkSums& done = m.done[size_class(std::uint64_t(bytes))];
    constexpr double keep = 1 - 1.0 / recent_files;
    done.pixels *= keep, done.bytes *= keep, done.files *= keep, done.seconds *= keep;
    done.pixels += pixels;
    done.bytes += bytes;
    done.files += 1;
    done.seconds += seconds;
}

double seconds_left(const WorkModel& m, const WorkSums (&left)[size_classes], unsigned threads) {
    double weight[terms];
    if (m.files == 0 || !fit(m, weight)) return -1;
    // A class with nothing done yet takes the correction of all the files done.
    WorkSums all;
    for (const WorkSums& d : m.done) {
        all.pixels += d.pixels, all.bytes += d.bytes, all.files += d.files;
        all.seconds += d.seconds;
    }
    const double all_predicted = predict(weight, all);
    const double overall = all_predicted > 0 ? all.seconds / all_predicted : 1;
    double thread_seconds = 0, files = 0;
    for (int c = 0; c < size_classes; ++c) {
        if (left[c].files == 0) continue;
        const double predicted = predict(weight, m.done[c]);
        const double correction =
            m.done[c].files > 0 && predicted > 0 ? m.done[c].seconds / predicted : overall;
        thread_seconds += correction * predict(weight, left[c]);
        files += left[c].files;
    }
    if (files == 0) return 0;
    return thread_seconds / std::max(1.0, std::min(double(threads), files));
}
